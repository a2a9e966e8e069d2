/*
 * Answers questions about the calendars and the sign-in through replaceable functions, so that
 * users such as the ledger need not reach for the shared objects themselves. program wires them to
 * the running program, and connected and delivered combine them per calendar.
 */
#include "meetings/MeetingSources.h"

#include "calendar/CalendarReader.h"
#include "calendar/CalendarWatcher.h"
#include "calendar/GoogleCalendar.h"
#include "foundation/AuthSession.h"

namespace lumaret {

namespace {
const QString kGoogle = QStringLiteral("google");
} // namespace

MeetingSources MeetingSources::program()
{
    MeetingSources sources;
    // Each function looks up its shared object when called, so answers follow the current state.
    sources.upcoming = [] { return CalendarReader::shared().upcoming(); };
    // The watcher installs itself as the shared reader at launch; before that nothing is granted.
    sources.macGranted = [] {
        const auto* watcher = qobject_cast<const CalendarWatcher*>(&CalendarReader::shared());
        return watcher && watcher->access() == CalendarWatcher::Access::granted;
    };
    sources.googleConnected = [] { return GoogleCalendar::shared().account().has_value(); };
    sources.googleHasRead = [] { return GoogleCalendar::shared().hasRead(); };
    sources.signedIn = [] { return AuthSession::shared().state() == AuthSession::State::signedIn; };
    sources.accountLabel = [] { return AuthSession::shared().accountLabel(); };
    return sources;
}

bool MeetingSources::connected(const QString& calendar) const
{
    // Any name other than "google" is taken as the Mac calendar.
    return calendar == kGoogle ? googleConnected() : macGranted();
}

bool MeetingSources::delivered(const QString& calendar) const
{
    // Stricter than connected: Google must have been read, and the Mac calendar also needs an
    // account label.
    return calendar == kGoogle ? googleHasRead() : macGranted() && accountLabel().has_value();
}

} // namespace lumaret
