#pragma once

// Meetings, contexts and a signed-in backend for the meeting-preparation tests.

#include "calendar/CustomerCall.h"
#include "foundation/AuthSession.h"
#include "foundation/OAuth.h"
#include "foundation/SignOutHooks.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>

namespace lumaret::testing {

inline void signInAs(const std::optional<QString>& label)
{
    SignInRecords::set(label, AuthSession::backendKey());
    AuthSession::shared().readSignIn();
}

// A calendar meeting of `seconds` starting at `start`, keyed "<id>|<start seconds>".
inline CustomerCall meetingAt(const QString& id, const QDateTime& start, qint64 seconds = 1800)
{
    CustomerCall call;
    call.key = CustomerCall::meetingKey(id, start);
    call.title = QStringLiteral("Meeting ") + id;
    call.start = start;
    call.end = start.addSecs(seconds);
    call.participant = QStringLiteral("Ann Lee");
    call.calendar = QStringLiteral("mac");
    call.customerSource = QStringLiteral("rule");
    call.series = id;
    return call;
}

// A context on the wire.
inline QJsonObject context(const QString& key, const QString& state, const QJsonObject& more = {})
{
    QJsonObject o = more;
    o.insert("meeting_key", key);
    o.insert("state", state);
    return o;
}

inline QJsonObject serviceNotes(const QString& notes, const QString& writtenAt, const QString& goal = {})
{
    QJsonObject o{{"notes", notes}, {"notes_source", "norvane"}, {"written_at", writtenAt}};
    if (!goal.isEmpty())
        o.insert("goal", goal);
    return o;
}

} // namespace lumaret::testing

#include "meetings/MeetingSources.h"

namespace lumaret::testing {

// The calendars and the sign-in as the ledger and the record sync see them, set by the test.
struct FakeMeetingSources {
    std::vector<CustomerCall> upcoming;
    bool macGranted = true;
    bool googleConnected = true;
    bool googleHasRead = true;
    bool signedIn = true;
    std::optional<QString> account = QStringLiteral("me@acme.com");

    MeetingSources sources()
    {
        MeetingSources s;
        s.upcoming = [this] { return upcoming; };
        s.macGranted = [this] { return macGranted; };
        s.googleConnected = [this] { return googleConnected; };
        s.googleHasRead = [this] { return googleHasRead; };
        s.signedIn = [this] { return signedIn; };
        s.accountLabel = [this] { return account; };
        return s;
    }
};

} // namespace lumaret::testing
