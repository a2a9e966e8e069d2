#pragma once

// A start-session model over emptied user defaults, fake time, a fake calendar and pre-call notes,
// with the backend stand-in as the backend and a signed-in user; and meetings, guests and sources.

#include "calendar/CalendarReader.h"
#include "foundation/AppSettings.h"
#include "foundation/AuthSession.h"
#include "foundation/OAuth.h"
#include "peers/Await.h"
#include "peers/BackendPeer.h"
#include "peers/FakeTokenProvider.h"
#include "peers/LocalServerPeer.h"
#include "shell/StartSessionModel.h"
#include "support/FakeAudioInventory.h"
#include "support/FakeCalendar.h"
#include "support/FakePreCallNotes.h"
#include "support/FakeTime.h"
#include "support/SignIn.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace lumaret::testing {

inline const QString kZoom = QStringLiteral("us.zoom.xos");
inline const QString kChrome = QStringLiteral("com.google.Chrome");
inline const QString kSlack = QStringLiteral("com.tinyspeck.slackmacgap");
inline const QString kEditor = QStringLiteral("linux.gedit");

inline AudioSource source(const QString& id, bool playing = false)
{
    const bool meetingApp = AudioProcessList::isMeetingApp(id);
    return AudioSource{id, id.section(QLatin1Char('.'), -1), 1, playing, meetingApp};
}

inline CustomerCall::Guest guest(const QString& name, const QString& email, bool outside = true, bool named = true)
{
    return CustomerCall::Guest{email, name, named, outside};
}

// A calendar meeting at `start` (30 minutes long) with these guests.
inline CustomerCall meeting(const QDateTime& start, std::vector<CustomerCall::Guest> guests,
                            const QString& id = QStringLiteral("evt-1"))
{
    CustomerCall call;
    call.key = CustomerCall::meetingKey(id, start);
    call.title = QStringLiteral("Discovery call");
    call.start = start;
    call.end = start.addSecs(1800);
    call.guests = std::move(guests);
    call.participant = CustomerCall::who(call.guests);
    call.isCustomer = std::any_of(call.guests.begin(), call.guests.end(), [](const auto& g) { return g.outside; });
    call.series = id;
    call.customerSource = QStringLiteral("rule");
    call.calendar = QStringLiteral("mac");
    return call;
}

class StartSessionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetDefaults();
        systemLog().clear();
        AppSettings::set(backend.url(), AppSettings::kDefaultBackendURL, AppSettings::kBackendBaseURLKey);
        signInAs(QStringLiteral("me@acme.com"));
    }
    void TearDown() override
    {
        models.clear();
        signInAs(std::nullopt);
        resetDefaults();
    }

    // A new model, as a screen opening makes one.
    StartSessionModel& newModel()
    {
        models.push_back(std::make_unique<StartSessionModel>());
        return *models.back();
    }

    ScopedFakeTime time;
    ScopedFakeCalendar calendar;
    FakePreCallNotes notes;
    BackendPeer backend;
    FakeTokenProvider tokens;
    std::vector<std::unique_ptr<StartSessionModel>> models;
};

// Local development: the coach server is the local server's stand-in, and Zoom is playing.
class LocalDevelopmentFixture : public StartSessionFixture {
protected:
    void SetUp() override
    {
        StartSessionFixture::SetUp();
        Defaults::shared().set(StartSessionModel::kLocalDevelopmentKey, true);
        Defaults::shared().set(AppSettings::kServerBaseURLKey, server.url().toString());
        audio.add(kZoom, true, true);
    }

    LocalServerPeer server;
    FakeAudioInventory audio;
};

} // namespace lumaret::testing
