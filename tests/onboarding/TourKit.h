/*
 * Gives tour tests their setup: TourFixture builds a TourModel on a fake clock with an Analytics
 * queue of its own. A test calls the tour or moves the clock, then compares snapshot() with an
 * expected TourSnapshot and takeEvents() with the expected lines. snapshot() only reads, so it can
 * be repeated freely, while takeEvents() empties the queue and hands out each event once.
 */
#pragma once

// A tour on a fake clock with its own analytics, and a one-line snapshot of everything the views
// read from it, so the script can be checked as a table.

#include "foundation/Analytics.h"
#include "onboarding/TourModel.h"
#include "support/AnalyticsProbe.h"
#include "support/FakeTime.h"

#include <QJsonObject>
#include <QStringList>

#include <memory>
#include <ostream>

namespace lumaret::testing {

// The script test fills this by position, so a field added or moved here shifts the values there.
struct TourSnapshot {
    QString phase;
    int index = 0;
    int completed = 0;
    int step = 1;
    QString tip;    // "-" for none
    QString button; // "-" for none
    // The coach.
    QString color;
    QString reason;
    QString nudge;
    QString suggestion; // "id: text", or "-"
    QStringList history; // "id status"
    bool onTrack = false;
    // The conversation.
    bool joined = false;
    QString question;
    bool thinking = false;
    bool revealing = false;
    QString reply;

    // Covers each field, so a new one also has to be set in snapshot(), and printed below, or a
    // mismatch will be hard to read.
    bool operator==(const TourSnapshot&) const = default;
};

// Googletest picks this up for its failure messages. Flags print as 0 or 1.
inline std::ostream& operator<<(std::ostream& out, const TourSnapshot& s)
{
    return out << "{phase " << s.phase.toStdString() << ", index " << s.index << ", completed " << s.completed
               << ", step " << s.step << ", tip \"" << s.tip.toStdString() << "\", button \"" << s.button.toStdString()
               << "\", color " << s.color.toStdString() << ", reason \"" << s.reason.toStdString() << "\", nudge \""
               << s.nudge.toStdString() << "\", suggestion \"" << s.suggestion.toStdString() << "\", history ["
               << s.history.join(QStringLiteral(", ")).toStdString() << "], onTrack " << s.onTrack << ", joined "
               << s.joined << ", question \"" << s.question.toStdString() << "\", thinking " << s.thinking
               << ", revealing " << s.revealing << ", reply \"" << s.reply.toStdString() << "\"}";
}

struct TourFixture {
    ScopedFakeTime time;
    Analytics analytics;
    // Declared last and so destroyed first, while the analytics it points to is still alive. A
    // pointer lets a test end the tour early; snapshot() must not be called after that.
    std::unique_ptr<TourModel> tour;

    explicit TourFixture(const QString& from = QStringLiteral("tutorial_page"))
    {
        // Done before the tour exists, so the first takeEvents() holds only what came after this
        // point.
        AnalyticsProbe::clear(analytics);
        tour = std::make_unique<TourModel>(from, &analytics);
    }

    // The tour events sent since the last call, as "event step from" (absent parts left out).
    QStringList takeEvents()
    {
        QStringList out;
        for (const AnalyticsEvent& e : AnalyticsProbe::queue(analytics)) {
            const QJsonObject p = e.properties.toObject();
            QString line = e.event;
            // A step of 1 from "tutorial_page" gives "norvane_tutorial_step 1 tutorial_page".
            if (p.contains(QStringLiteral("step")))
                line += QStringLiteral(" %1").arg(p.value(QStringLiteral("step")).toInt());
            if (p.contains(QStringLiteral("from")))
                line += QLatin1Char(' ') + p.value(QStringLiteral("from")).toString();
            out << line;
        }
        AnalyticsProbe::clear(analytics);
        return out;
    }

    TourSnapshot snapshot() const
    {
        const TourModel& t = *tour;
        const IndicatorModel& coach = *t.coach();
        const PracticeModel& talk = *t.conversation();
        TourSnapshot s;
        s.phase = TourModel::phaseText(t.phase());
        s.index = t.index();
        s.completed = t.completed();
        s.step = t.stepNumber();
        s.tip = t.tip().value_or(QStringLiteral("-"));
        s.button = t.tipButton().value_or(QStringLiteral("-"));
        s.color = coach.colorText();
        s.reason = coach.indicatorReason();
        s.nudge = coach.indicatorNudge();
        // Both halves come from the same suggestion, so "q1: ..." also pins which history entry
        // the text belongs to.
        s.suggestion = coach.suggestion() ? coach.suggestion()->id + QStringLiteral(": ") + coach.suggestion()->text
                                          : QStringLiteral("-");
        for (const HistoryItem& item : coach.history())
            s.history << item.id + QLatin1Char(' ') + item.status;
        // Only whether a time is set, so the expected rows need not carry clock times.
        s.onTrack = coach.onTrackSince().has_value();
        s.joined = talk.joined();
        s.question = talk.lastQuestion();
        s.thinking = talk.thinking();
        s.revealing = talk.revealing();
        s.reply = talk.reply();
        return s;
    }
};

} // namespace lumaret::testing
