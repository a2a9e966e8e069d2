/*
 * Works out, from the user's own notes, the meeting's context entry and the refresh times, what
 * the notes section shows at a given now. The constructor first picks the notes and decides
 * whether they count as the service's or the user's, and the flags, status line and refresh state
 * follow from that. Both else-if chains depend on their order: the first case that holds wins. The
 * current time is passed in, so equal input at the same now, zone and locale gives an equal
 * result.
 */
#include "meetings/NotesSection.h"

#include "meetings/NotesMarkdown.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

namespace lumaret {

namespace {

// How long the refresh control rests after a refresh, in seconds: one made at 10:00:00 rests until
// 10:05:00, and at exactly that time it is available again.
constexpr qint64 kRestSeconds = 300;

bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

std::optional<NotesSection::Shown> NotesSection::shown(const std::optional<QString>& mine,
                                                       const std::optional<MeetingContext>& context)
{
    // Tested for presence, not content: notes the user has emptied still hide the context's notes.
    if (mine)
        return Shown{*mine, QStringLiteral("user")};
    // Any source other than "norvane", a missing one included, counts as the user's.
    if (context && context->notes && !blank(*context->notes))
        return Shown{*context->notes,
                     context->notesSource == QStringLiteral("norvane") ? QStringLiteral("norvane") : QStringLiteral("user")};
    return std::nullopt;
}

std::optional<QDateTime> NotesSection::parse(const QString& text)
{
    static const QRegularExpression fraction(QStringLiteral("\\.\\d+"));
    // Date, "T", time to the second and a zone; Qt's own reader would take less.
    static const QRegularExpression internet(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    // The fraction goes before the match, as the pattern has no place for one: "09:30:15.25Z" is
    // read as "09:30:15Z".
    QString rest = text;
    rest.remove(fraction);
    if (!internet.match(rest).hasMatch())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(rest, Qt::ISODate);
    // The pattern checks only where digits stand, so a month 13 gets past it and is turned away
    // here.
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<NotesSection::When> NotesSection::when(const std::optional<QString>& time, const QDateTime& now)
{
    if (!time)
        return std::nullopt;
    const auto parsed = parse(*time);
    if (!parsed)
        return std::nullopt;
    const QDateTime local = parsed->toLocalTime();
    // Both times are taken to the local zone first, so "today" is the user's day and not that of
    // the zone written in the text.
    if (local.date() == now.toLocalTime().date())
        return When{local.toString(QStringLiteral("HH:mm")), true};
    return When{QLocale().toString(local.date(), QStringLiteral("ddd d MMM")), false};
}

NotesSection::NotesSection(const std::optional<QString>& mine, const std::optional<MeetingContextEntry>& entry,
                           const std::optional<QDateTime>& refreshed, const std::optional<QDateTime>& waitUntil,
                           bool refused, bool coached, bool isExpanded, const QDateTime& now)
{
    const std::optional<MeetingContext> context = entry ? std::optional<MeetingContext>(entry->context) : std::nullopt;
    const QString state = context ? context->state : QStringLiteral("none");
    const bool edited = context && context->edited.value_or(false);

    const auto notes = shown(mine, context);
    text = notes ? notes->text : QString();
    source = notes ? std::optional<QString>(notes->source) : std::nullopt;

    // Notes from the service count as the user's once they are edited or the user has a text of
    // their own; with no notes at all, both flags are false.
    const bool theService = !mine && notes && notes->source == QStringLiteral("norvane") && !edited;
    const bool theUser = notes && !theService;

    canReset = theUser && state != QStringLiteral("writing") && entry && entry->holdsCurrentServiceText();
    asksFirst = !blank(text) && (theUser || edited);
    // Holds only for an own text that is present but blank; without one it stays false.
    replaces = mine && blank(*mine);
    if (theService)
        firstSection = NotesMarkdown::firstSection(text);
    expanded = isExpanded;

    const auto written = context ? when(context->writtenAt, now) : std::nullopt;
    // Writing comes first, so it hides the label of whatever notes are still shown. User notes
    // with neither a service text to go back to nor a copy time get no line.
    if (state == QStringLiteral("writing"))
        line = QStringLiteral("Writing notes from your earlier calls\u2026");
    else if (theUser && canReset)
        line = QStringLiteral("Your notes");
    else if (theUser && mine && entry && entry->copiedAt)
        line = QStringLiteral("Your notes");
    else if (theUser)
        line = std::nullopt;
    else if (theService && state == QStringLiteral("stale"))
        line = QStringLiteral("Couldn\u2019t update; showing notes from ") + (written ? written->text : QStringLiteral("earlier"));
    else if (theService && written)
        line = QStringLiteral("Prepared by Norvane ") + (written->today ? QStringLiteral("at ") : QStringLiteral("on "))
            + written->text;
    else if (theService)
        line = QStringLiteral("Prepared by Norvane");
    else if (state == QStringLiteral("empty"))
        line = QStringLiteral("Nothing from earlier calls yet");

    // No entry means state "none", so the control is hidden even when refused or coached. A wait
    // still running beats the rest period: refreshed at 10:00 with a wait until 10:10, it shows
    // 10:10 at 10:02, not 10:05.
    if (state == QStringLiteral("none") || state == QStringLiteral("disabled"))
        refresh = Refresh::hidden();
    else if (refused || coached)
        refresh = Refresh::locked();
    else if (state == QStringLiteral("writing"))
        refresh = Refresh::writing();
    else if (waitUntil && *waitUntil > now)
        refresh = Refresh::wait(*waitUntil);
    else if (refreshed && refreshed->addSecs(kRestSeconds) > now)
        refresh = Refresh::resting(refreshed->addSecs(kRestSeconds));
    else
        refresh = Refresh::available();
}

} // namespace lumaret
