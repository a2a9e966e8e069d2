#pragma once

// The Google connection under test: the real GoogleCalendar against the Google stand-in on
// 127.0.0.1, with fake time, a browser that only records what it is asked to open, and the
// keychain the test chooses (in memory unless a test brings the private keyring).

#include "calendar/GoogleCalendar.h"
#include "foundation/Analytics.h"
#include "foundation/AuthSession.h"
#include "foundation/NorvaneClient.h"
#include "foundation/OAuth.h"
#include "peers/Await.h"
#include "peers/BackendOAuthRoutes.h"
#include "peers/GooglePeer.h"
#include "platform/BundleInfo.h"
#include "platform/Keychain.h"
#include "platform/UrlOpener.h"
#include "support/AnalyticsProbe.h"
#include "support/FakeTime.h"
#include "support/SignIn.h"
#include "support/TestEnvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace lumaret::testing {

// A browser that opens nothing and keeps every address.
class RecordingOpener final : public UrlOpener {
public:
    QList<QUrl> opened;

protected:
    bool openChecked(const QUrl& url) override
    {
        opened << url;
        return true;
    }
};

inline const QString kClientID = QStringLiteral("123-abc.apps.googleusercontent.com");
inline const QString kOwner = QStringLiteral("ada@veltrana.com");

class GoogleWorld {
public:
    explicit GoogleWorld(Keychain& keychain)
    {
        resetDefaults();
        systemLog().clear();
        signInAs(std::nullopt);
        previousKeychain_ = Keychain::setShared(&keychain);
        previousOpener_ = UrlOpener::setShared(&browser);
        previousInfo_ = BundleInfo::current();
        BundleInfo info = previousInfo_;
        info.googleClientId = QStringLiteral(" \t") + kClientID + QStringLiteral("\t ");
        info.analyticsKey.clear(); // nothing leaves for the analytics service
        BundleInfo::setCurrent(info);
        for (const AnalyticsEvent& event : AnalyticsProbe::queue(Analytics::shared()))
            analyticsBefore_.insert(event.uuid);
    }

    ~GoogleWorld()
    {
        // Requests still on their way (a read, a revocation nobody waits for) end first, so
        // that nothing of this world outlives it.
        waitUntil([] {
            const auto replies = NorvaneClient::session().findChildren<QNetworkReply*>();
            return std::all_of(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isFinished(); });
        });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        calendar.reset();
        signInAs(std::nullopt);
        BundleInfo::setCurrent(previousInfo_);
        UrlOpener::setShared(previousOpener_);
        Keychain::setShared(previousKeychain_);
    }

    // The program's instance, made now (it takes the owner signed in at this moment).
    GoogleCalendar& make()
    {
        calendar = std::make_unique<GoogleCalendar>(google.endpoints());
        GoogleCalendar::setShared(calendar.get());
        calendar->refreshWatcher = [this] { ++watcherRefreshes; };
        calendar->forgetMeetings = [this](const QString& c) { forgotten << c; };
        calendar->calendarDisconnected = [this](const QString& c) { disconnected << c; };
        calendar->bringToFront = [this] { ++fronts; };
        return *calendar;
    }

    // The browser sign-in through the stand-in's consent page, to its end.
    void connect()
    {
        const qsizetype before = browser.opened.size();
        calendar->connect();
        ASSERT_EQ(browser.opened.size(), before + 1);
        ASSERT_TRUE(calendar->handle(google.consent(browser.opened.last())));
        ASSERT_TRUE(waitUntil([this] { return !calendar->connecting(); }));
    }

    // Waits for a system-log line containing `fragment`.
    static bool logged(const QString& fragment)
    {
        return waitUntil([&] { return systemLog().contains(fragment); });
    }

    // Analytics events captured since the world was made and still queued (a flush, after 30 s,
    // drops them: this build has no analytics key).
    std::vector<AnalyticsEvent> analyticsEvents() const
    {
        std::vector<AnalyticsEvent> out;
        for (const AnalyticsEvent& event : AnalyticsProbe::queue(Analytics::shared()))
            if (!analyticsBefore_.contains(event.uuid))
                out.push_back(event);
        return out;
    }

    ScopedFakeTime time;
    GooglePeer google;
    RecordingOpener browser;
    std::unique_ptr<GoogleCalendar> calendar;
    int watcherRefreshes = 0;
    QStringList forgotten;
    QStringList disconnected;
    int fronts = 0;

private:
    Keychain* previousKeychain_ = nullptr;
    UrlOpener* previousOpener_ = nullptr;
    BundleInfo previousInfo_;
    QSet<QString> analyticsBefore_;
};

// A calendar-list item and an event as Google writes them.
inline QJsonObject calendarItem(const QString& id, const QString& summary, bool primary = false)
{
    QJsonObject item{{QStringLiteral("id"), id}, {QStringLiteral("summary"), summary}};
    if (primary)
        item.insert(QStringLiteral("primary"), true);
    return item;
}

inline QJsonObject attendee(const QString& email, const QString& name = {}, bool self = false)
{
    QJsonObject a{{QStringLiteral("email"), email}};
    if (!name.isEmpty())
        a.insert(QStringLiteral("displayName"), name);
    if (self)
        a.insert(QStringLiteral("self"), true);
    return a;
}

// A meeting of the user (ada@acme.com, attending) with the given guests.
inline QJsonObject meeting(const QString& id, const QString& start, const QString& end, const QJsonArray& guests)
{
    QJsonArray attendees{attendee(QStringLiteral("ada@acme.com"), QStringLiteral("Ada"), true)};
    for (const QJsonValue& g : guests)
        attendees.append(g);
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("summary"), QStringLiteral("Sync ") + id},
                       {QStringLiteral("start"), QJsonObject{{QStringLiteral("dateTime"), start}}},
                       {QStringLiteral("end"), QJsonObject{{QStringLiteral("dateTime"), end}}},
                       {QStringLiteral("attendees"), attendees},
                       {QStringLiteral("organizer"), QJsonObject{{QStringLiteral("email"), QStringLiteral("ada@acme.com")}}}};
}

} // namespace lumaret::testing
