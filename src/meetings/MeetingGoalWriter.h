#pragma once

#include "calendar/CustomerCall.h"
#include "calendar/GoalWriterHook.h"
#include "foundation/ServiceRecords.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace lumaret {

class CallClassifier;
class Defaults;

// Has the coach service write a one-line goal for upcoming meetings that have none from the user
// or the pre-call notes, from the invite and the last call with the same customer. Every written
// goal is kept per meeting key with a note on what it was written from and a fingerprint of those
// inputs, so a meeting is asked about again only when they change. Failures are only logged and
// retried after 5 minutes.
//
// Main thread only. The calendar watcher drives it through its hook.
class MeetingGoalWriter final : public QObject, public GoalWriterHook {
    Q_OBJECT

public:
    static inline const QString kStoreKey = QStringLiteral("meetingGoalsWritten");
    static constexpr int kLimit = 300;
    static constexpr int kPerRequest = 5;
    static constexpr qint64 kAhead = 259200;
    static constexpr qint64 kRetry = 300;
    static constexpr int kNotesLimit = 400;
    static inline const QString kDefaultNote = QStringLiteral("Written by Norvane.");

    // meeting key -> "goal", "note", "inputs"
    using Written = std::map<QString, std::map<QString, QString>>;

    // The program's writer, on the shared user defaults and classifier; made on first use.
    static MeetingGoalWriter& shared();

    // `classifier` gives guests' roles; none: the shared classifier.
    explicit MeetingGoalWriter(Defaults& defaults, const CallClassifier* classifier = nullptr, QObject* parent = nullptr);
    ~MeetingGoalWriter() override;

    void write(const std::vector<CustomerCall>& upcoming) override;
    std::optional<GoalWriterHook::Written> goal(const CustomerCall& meeting) const override;

    const Written& written() const { return written_; }
    bool asking() const { return asking_; }
    const QDateTime& nextTry() const { return nextTry_; }

    // What a meeting's goal is written from, as one text.
    QString inputs(const CustomerCall& meeting) const;
    // Says what the goal was written from.
    QString note(const CustomerCall& meeting) const;
    MeetingGoalsRequest::Meeting meeting(const CustomerCall& meeting) const;
    // The last call's id and what the request says of it; none without its notes.
    std::optional<std::pair<QString, MeetingGoalsRequest::LastCall>> lastCall(const CustomerCall& meeting) const;
    // "customer", "prospect", "coworker" or "other".
    QString role(const CustomerCall::Guest& guest, bool customerCall) const;

private:
    struct Asked {
        QString inputs;
        QString note;
    };
    QCoro::Task<> ask(MeetingGoalsRequest request, std::map<QString, Asked> asked);
    void answered(const MeetingGoalsResponse& answer, const MeetingGoalsRequest& request,
                  const std::map<QString, Asked>& asked);
    void save();

    Defaults& defaults_;
    const CallClassifier* classifier_;
    Written written_;
    bool asking_ = false;
    QDateTime nextTry_;
};

} // namespace lumaret
