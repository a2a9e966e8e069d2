#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace lumaret {

// The goals the user typed per meeting key, in the user defaults; an empty goal is one the user
// cleared. Main thread only.
class MeetingGoals {
public:
    static inline const QString kGoalsKey = QStringLiteral("meetingGoals");
    static constexpr int kLimit = 300;

    MeetingGoals() = delete;

    // Every stored goal by meeting key; empty when missing or not a map of texts.
    static QVariantMap all();
    // The stored goal, an empty one included; none when the user set none.
    static std::optional<QString> goal(const QString& meetingKey);
    // Stores the goal trimmed, an empty one too.
    static void set(const QString& goal, const QString& meetingKey);
};

} // namespace lumaret
