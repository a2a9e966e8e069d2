#pragma once

#include "meetings/MeetingLedger.h"

#include <QJsonObject>
#include <QString>

#include <vector>

namespace lumaret {

// The day's coverage of calendar meetings as the analytics event "norvane_coverage_day" carries
// it: how many customer meetings there were, how many were offered, coached, skipped or left
// unanswered, why the others got no offer, and how many internal meetings there were.
struct CoverageReport {
    static inline const QString kEvent = QStringLiteral("norvane_coverage_day");

    // The event's eleven properties over the entries of one day.
    static QJsonObject properties(const QString& day, const std::vector<MeetingLedger::Entry>& entries);
};

} // namespace lumaret
