#pragma once

// A coaching controller on fake time, with the real captures over the fake sound server, the real
// socket against the coach stream stand-in, the backend stand-in, and analytics going to the
// PostHog stand-in.

#include "audio/ActivityMeter.h"
#include "audio/AudioFrameSink.h"
#include "audio/CallSpeakers.h"
#include "audio/MicCapture.h"
#include "foundation/Analytics.h"
#include "foundation/AppSettings.h"
#include "peers/BackendPeer.h"
#include "peers/CoachStreamPeer.h"
#include "peers/FakeTokenProvider.h"
#include "peers/PostHogPeer.h"
#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "platform/SerialQueue.h"
#include "session/CoachController.h"
#include "session/SessionSocket.h"
#include "session/TimedWait.h"
#include "support/AnalyticsProbe.h"
#include "support/FakeAudioInventory.h"
#include "support/FakeAudioSystem.h"
#include "support/FakeTime.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace lumaret {

struct CoachControllerProbe {
    CoachController& c;

    std::optional<QString>& endedBy() { return c.endedBy_; }
    std::optional<QString>& lastEndReason() { return c.lastEndReason_; }
    std::optional<QString>& updateRequired() { return c.updateRequired_; }
    std::optional<ResumableCall>& lastCall() { return c.lastCall_; }
    CoachController::Phase& phase() { return c.phase_; }
    bool& userPaused() { return c.userPaused_; }
    QString& serverState() { return c.serverState_; }
    bool& heardCustomer() { return c.heardCustomer_; }
    bool sourcePicked() const { return c.sourcePicked_; }
    double& lastServerMessage() { return c.lastServerMessage_; }
    quint64 noteWatch() const { return c.noteWatch_; }
    TimerId stopTimeout() const { return c.stopTimeout_; }
    const std::vector<std::shared_ptr<AudioFrameSink>>& sinks() const { return c.sinks_; }
    std::shared_ptr<SessionSocket> socket() const { return c.socket_; }
    bool wasReady() const { return c.wasReady_; }
    bool grantRenewed() const { return c.grantRenewed_; }
    const std::optional<QString>& lastNudge() const { return c.lastNudge_; }
    CoachMode mode() const { return c.mode_; }
    ActivityMeter& activity() { return *c.activity_; }
    CallSpeakers* speakers() { return c.speakers_.get(); }
    const std::optional<AudioSource>& source() const { return c.source_; }
    const QString& sourceName() const { return c.sourceName_; }
    bool hasMic() const { return c.mic_ != nullptr; }
    bool hasTap() const { return c.tap_ != nullptr; }

    // The session's socket telling the controller (nothing without one).
    void opened()
    {
        if (c.socket_)
            c.socketDidOpen(*c.socket_);
    }
    void receive(const ServerMessage& message)
    {
        if (c.socket_)
            c.socketDidReceive(*c.socket_, message);
    }
    void dropped(const QString& reason, std::optional<double> retryIn)
    {
        if (c.socket_)
            c.socketDidDisconnect(*c.socket_, reason, retryIn);
    }
    void watchNote(const QString& callId, const std::optional<QUrl>& board) { c.watchNote(callId, board); }
    void reportEnd(const std::optional<QString>& reason) { c.reportEnd(reason); }
    void saveFeedback(const CoachFeedback& card) { c.saveFeedback(card); }
    // The note watch has ended, or sits in its pause before the next poll.
    bool noteWatchIdle() const
    {
        auto wait = c.noteWait_.lock();
        return !wait || wait->pending();
    }
    bool noteWatchRunning() const { return !c.noteWait_.expired(); }
    // Another socket telling the controller.
    void from(SessionSocket& other, const ServerMessage& message, const QString& reason)
    {
        c.socketDidReceive(other, message);
        c.socketDidDisconnect(other, reason, std::nullopt);
        c.socketDidOpen(other);
    }
    bool renewalRunning() const { return !c.renewalWait_.expired(); }
    // The renewal sits in its pause before the next attempt.
    bool renewalWaiting() const
    {
        auto wait = c.renewalWait_.lock();
        return wait && wait->pending();
    }
    // The last feedback upload is over, or waits before its next attempt.
    bool uploadIdle() const
    {
        for (auto upload = c.feedbackSave_; upload; upload = upload->previous.lock()) {
            if (upload->over)
                return true;
            if (upload->started) {
                auto wait = upload->retry.lock();
                return wait && wait->pending();
            }
        }
        return true;
    }
    bool uploadOver() const { return !c.feedbackSave_ || c.feedbackSave_->over; }

    void health(AudioChannel channel, bool ok, const QString& detail) { c.captureHealthChanged(channel, ok, detail); }
    void hearing(bool hearing, const QString& detail = {}) { c.hearingChanged(hearing, detail); }
    void checkCallAudio() { c.checkCallAudio(); }
    void updateActivity() { c.updateActivity(); }
    static std::pair<QString, QString> customerDetails(const AudioSource& source)
    {
        const auto texts = CoachController::customerDetails(source);
        return {texts.stall, texts.waiting};
    }
};

namespace testing {

inline const QByteArray kGrant = "grant-secret-7f3a";
inline const QString kAnalyticsKey = QStringLiteral("phc_0123456789abcdefghijABCDEFGHIJ0123456789abcd");

inline AudioSource zoomApp()
{
    return {QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom Workplace"), 1, true, true};
}
inline AudioSource chromeApp()
{
    return {QStringLiteral("com.google.Chrome"), QStringLiteral("Google Chrome"), 1, true, true};
}

inline PilotCall pilotCall()
{
    return {QStringLiteral("call-1"), QString::fromLatin1(kGrant), QStringLiteral("Dana Reyes"), QStringLiteral("Renewal"),
            QStringLiteral("meeting-key-1")};
}

struct RecordedEvent {
    QString name;
    QJsonObject properties;
};

class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        systemLog().clear();
        resetDefaults();
        savedBundle_ = BundleInfo::current();
        BundleInfo info = savedBundle_;
        info.analyticsHost = posthog.url().toString() + QStringLiteral("/");
        info.analyticsKey = kAnalyticsKey;
        BundleInfo::setCurrent(info);
        Defaults::shared().set(AppSettings::kNorvaneServiceURLKey,
                               QStringLiteral("http://127.0.0.1:%1").arg(coach.port()));
        Defaults::shared().set(AppSettings::kBackendBaseURLKey, backend.url().toString());
        // Speaker reading has tests of its own; here it would only add messages.
        Defaults::shared().set(AppSettings::kSpeakerNamesKey, false);

        audio.info.defaultSourceName = QStringLiteral("mic");
        audio.sourceList = {fakeSource(1, QStringLiteral("mic"))};
        audio.info.defaultSinkName = QStringLiteral("speakers");
        AudioSinkInfo speakers;
        speakers.index = 1;
        speakers.name = QStringLiteral("speakers");
        speakers.monitorSourceName = QStringLiteral("speakers.monitor");
        speakers.format = AudioFormat{SampleFormat::int16, 48000, 2, true};
        audio.sinkList = {speakers};
        // Zoom (pid 100) plays to the speakers and is a running app.
        plays(100, QStringLiteral("us.zoom.xos"), 10, true, false);
        inventory.app(QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom Workplace"), 100);

        analytics = std::make_unique<Analytics>();
        CoachController::Options options;
        options.analytics = analytics.get();
        options.tapQueue = [this] {
            tapQueues.push_back(std::make_shared<ManualQueue>(QStringLiteral("tap")));
            return tapQueues.back();
        };
        options.speakersQueue = std::make_shared<InlineQueue>();
        controller = std::make_unique<CoachController>(model, options);
        controller->onChange = [this] { ++changes; };
    }

    void TearDown() override
    {
        controller.reset();
        // The captures' last work holds them and their sinks until it has run.
        runTapWork();
        QCoreApplication::processEvents();
        // Each session's socket ends here, on this thread, once the work and notices on their way
        // have let it go.
        for (auto& socket : sockets) {
            EXPECT_TRUE(waitUntil([&] { return socket.use_count() == 1; }));
            socket.reset();
        }
        analytics.reset();
        coachPeer.reset();
        posthogPeer.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MicCapture::authorizationStatus() = [] { return MicCapture::Authorization::authorized; };
        BundleInfo::setCurrent(savedBundle_);
        for (const QString& line : systemLog().lines()) {
            EXPECT_FALSE(line.contains(QString::fromLatin1(kGrant))) << line.toStdString();
            EXPECT_FALSE(line.contains(QLatin1String("\"hello\""))) << line.toStdString();
        }
        resetDefaults();
    }

    // A process of an app with a stream playing to the speakers (sink input `sinkInput`), and
    // whether it records too.
    void plays(qint32 pid, const QString& bundleId, quint32 sinkInput, bool output, bool input)
    {
        inventory.streams.push_back({quint32(pid), pid, bundleId, QString(), QString(), output, input});
        if (output) {
            AudioStreamInfo s;
            s.index = sinkInput;
            s.device = 1;
            s.pid = pid;
            s.bundleId = bundleId;
            audio.playing.push_back(s);
        }
    }

    CoachControllerProbe probe() { return CoachControllerProbe{*controller}; }

    // Starts and keeps the session's socket, so that it ends on this thread at the end of the test.
    void begin(const SessionTarget& target, const AudioSource& source, bool picked)
    {
        controller->start(target, source, CoachMode::full, picked);
        if (auto socket = probe().socket(); socket && std::find(sockets.begin(), sockets.end(), socket) == sockets.end())
            sockets.push_back(socket);
    }
    void startPilot(const AudioSource& source = zoomApp(), bool picked = false, PilotCall call = pilotCall())
    {
        begin(SessionTarget::pilot(std::move(call)), source, picked);
        runTapWork();
    }
    void startLocal(const QString& wsUrl = {}, const AudioSource& source = zoomApp())
    {
        const QString url = wsUrl.isNull() ? coach.url().toString() : wsUrl;
        begin(SessionTarget::local(SessionCreated{QStringLiteral("s-1"), url}), source, false);
        runTapWork();
    }
    // The meeting-app captures' control work, which the test runs by hand.
    void runTapWork()
    {
        for (auto& q : tapQueues)
            q->runAll();
    }

    // The open record streams: the microphone's and the app monitors', by sink input.
    std::shared_ptr<FakeAudioSystem::Stream> micStream() const
    {
        for (auto& s : audio.openStreams())
            if (!s->request.sinkInput)
                return s;
        return nullptr;
    }
    std::shared_ptr<FakeAudioSystem::Stream> tapStream(quint32 sinkInput, bool openOnly = true) const
    {
        for (auto& s : openOnly ? audio.openStreams() : audio.streams)
            if (s->request.sinkInput == sinkInput)
                return s;
        return nullptr;
    }
    // 20 ms of a tone at 24 kHz, as the fake server delivers it.
    static std::vector<qint16> tone(qint16 level, size_t samples = 480) { return std::vector<qint16>(samples, level); }

    // Feeds the microphone until the stand-in has frames of the connection: the link is open.
    bool openLink(int connection = 1)
    {
        return waitUntil([&] {
            if (auto mic = micStream())
                FakeAudioSystem::feed(*mic, tone(5));
            return !coach.binaries(connection).isEmpty();
        }, 10000);
    }
    // The "type" (and "action" of a control) of each text the stand-in got, in order.
    QStringList sentTypes(int connection = 1) const
    {
        QStringList out;
        for (const QByteArray& text : coach.texts(connection)) {
            const QJsonObject o = QJsonDocument::fromJson(text).object();
            QString type = o.value(QStringLiteral("type")).toString();
            if (o.contains(QStringLiteral("action")))
                type += QLatin1Char(':') + o.value(QStringLiteral("action")).toString();
            out << type;
        }
        return out;
    }
    QList<QJsonObject> sentOfType(const QString& type, int connection = 1) const
    {
        QList<QJsonObject> out;
        for (const QByteArray& text : coach.texts(connection)) {
            const QJsonObject o = QJsonDocument::fromJson(text).object();
            if (o.value(QStringLiteral("type")).toString() == type)
                out << o;
        }
        return out;
    }
    // Everything handed to the socket has gone out and been read by the stand-in.
    bool waitSent(const QString& type, int count = 1, int connection = 1)
    {
        return waitUntil([&] { return sentOfType(type, connection).size() >= count; });
    }

    // Every event captured so far, sent or still queued.
    std::vector<RecordedEvent> events()
    {
        waitUntil([&] { return !AnalyticsProbe::sending(*analytics); });
        std::vector<RecordedEvent> out;
        for (const PostHogBatch& batch : posthog.batches())
            for (const PostHogEvent& e : batch.events)
                out.push_back({e.event, e.properties});
        for (const AnalyticsEvent& e : AnalyticsProbe::queue(*analytics))
            out.push_back({e.event, e.properties.toObject()});
        return out;
    }
    std::vector<RecordedEvent> events(const QString& name)
    {
        std::vector<RecordedEvent> out;
        for (RecordedEvent& e : events())
            if (e.name == name)
                out.push_back(std::move(e));
        return out;
    }
    int logCount(const QString& fragment) const
    {
        int n = 0;
        for (const QString& line : systemLog().lines())
            n += line.contains(fragment) ? 1 : 0;
        return n;
    }
    // Moves fake time and delivers what crossed to the main thread.
    void advance(double seconds)
    {
        time->advance(seconds);
        QCoreApplication::processEvents();
    }

    ScopedFakeTime time;
    FakeAudioSystem audio;
    FakeAudioInventory inventory;
    // Ended in TearDown, so that the connections they let go are deleted within the test.
    std::unique_ptr<CoachStreamPeer> coachPeer = std::make_unique<CoachStreamPeer>();
    std::unique_ptr<PostHogPeer> posthogPeer = std::make_unique<PostHogPeer>();
    BackendPeer backend;
    FakeTokenProvider tokens;
    CoachStreamPeer& coach = *coachPeer;
    PostHogPeer& posthog = *posthogPeer;
    IndicatorModel model;
    std::unique_ptr<Analytics> analytics;
    std::vector<std::shared_ptr<ManualQueue>> tapQueues;
    std::unique_ptr<CoachController> controller;
    std::vector<std::shared_ptr<SessionSocket>> sockets;
    int changes = 0;

private:
    BundleInfo savedBundle_;
};

} // namespace testing
} // namespace lumaret
