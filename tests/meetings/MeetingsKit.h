#pragma once

// Meetings, contexts and a signed-in backend for the meeting-preparation tests.

#include "calendar/CustomerCall.h"
#include "foundation/AuthSession.h"
#include "foundation/OAuth.h"
#include "foundation/SignOutHooks.h"
#include "meetings/MeetingContextEntry.h"
#include "peers/BackendPeer.h"
#include "peers/FakeTokenProvider.h"
#include "platform/Clock.h"
#include "support/SignIn.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace lumaret::testing {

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

// A stored context holding the service's notes as written, unchanged since.
inline MeetingContextEntry serviceEntry(const QString& notes, const QString& state = QStringLiteral("ready"))
{
    MeetingContextEntry e;
    e.context.meetingKey = QStringLiteral("ev|1");
    e.context.state = state;
    e.context.notes = notes;
    e.context.notesSource = QStringLiteral("norvane");
    e.context.writtenAt = QStringLiteral("2026-03-02T08:00:00Z");
    e.norvane = notes;
    e.norvaneAt = e.context.writtenAt;
    return e;
}

// The backend's routes for the pre-call notes.
inline const QByteArray kContexts = "/v1/norvane/meetings/context";
inline const QByteArray kRefresh = "/v1/norvane/meetings/context/refresh";

// Fake time over emptied user defaults and system log, and the backend's stand-in as the backend
// with a token for every ask.
class MeetingsBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetDefaults();
        systemLog().clear();
        useBackend();
    }
    // Points the backend client at the stand-in; again after the defaults were emptied.
    void useBackend() { Defaults::shared().set(QStringLiteral("backendBaseURL"), backend.url().toString()); }
    QDateTime now() const { return Clock::shared().now(); }

    ScopedFakeTime time;
    BackendPeer backend;
    FakeTokenProvider tokens;
};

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
