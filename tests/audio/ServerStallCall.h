#pragma once

// A call in a meeting app over a private sound server that the test stops (SIGSTOP) and lets go
// on, as a busy machine or a sound server that restarts does: the program's own sound-server
// client, the call detector following the call on the real clock, and a measure of how long the
// main thread's event loop went without a turn.

#include "support/BuildPaths.h"
#include "audio/AudioProcesses.h"
#include "audio/CallDetector.h"
#include "PulseServer.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/audio/AudioInventory.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/audio/PulseInventory.h"
#include "support/MeetingApps.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

namespace lumaret::testing {

class ServerStallCall {
public:
    // How long a step that works may take on a busy machine.
    static constexpr int kPatience = 30000;
    // The longest the main thread may go without a turn of its event loop while the server
    // stands still, less the time it stood ready to run on a busy machine: below a main thread
    // that waits 1 s on the server.
    static constexpr double kLongestTurn = 1.0;

    ServerStallCall()
    {
        if (!server.running())
            return;
        server.useForThisProcess();
        resetDefaults();
        system = std::make_unique<PulseAudioSystem>();
        previousSystem_ = AudioSystem::setShared(system.get());
        inventory = std::make_unique<PulseInventory>(system.get());
        previousInventory_ = AudioInventory::setShared(inventory.get());
    }
    ~ServerStallCall()
    {
        detector.reset();
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            app.waitForFinished(5000);
        }
        if (system) {
            AudioInventory::setShared(previousInventory_);
            AudioSystem::setShared(previousSystem_);
        }
    }

    // The meeting app holds the microphone and plays, and the detector follows its call (offered
    // a moment ago, so that it is live at once). False when the app did not come up.
    bool startCall()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), server.address());
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(lumaret::test::buildPath(QStringLiteral(LUMARET_ZOOM_STAND_IN)), {});
        if (!app.waitForStarted(kPatience)
            || !waitUntil([] { return AudioProcessList::callAudio().inCall.contains(apps::zoom); }, kPatience))
            return false;
        Defaults::shared().set(QStringLiteral("callDetectorOffered"), QVariantMap{{apps::zoom, Clock::shared().now()}});
        detector = std::make_unique<CallDetector>();
        detector->onCallEnded = [this](const QString& id) { ended << id; };
        detector->start();
        return detector->live().count(apps::zoom) == 1;
    }

    // Stops the server for `seconds` while the main thread goes on (running `meanwhile` once a
    // second, as the windows do their own work); the longest the main thread went without a
    // turn of its event loop, in seconds. The server goes on from another thread, so that a main
    // thread that waits on it still sees the stall end.
    double stall(double seconds, const std::function<void()>& meanwhile = {})
    {
        const pid_t pid = pid_t(server.pid());
        EXPECT_GT(pid, 0);
        EXPECT_EQ(::kill(pid, SIGSTOP), 0);
        std::thread thaw([pid, seconds] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            ::kill(pid, SIGCONT);
        });
        // A turn's gap counts without the time the main thread stood ready on a busy machine's run
        // queue: what is left is time it was blocked (on the server, say) or working.
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 readyAt = queuedMs();
        qint64 longest = 0;
        const auto measure = [&] {
            const qint64 now = clock.elapsed();
            const qint64 ready = queuedMs();
            longest = std::max(longest, now - last - (ready - readyAt));
            last = now;
            readyAt = ready;
        };
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, measure);
        turn.start(100);
        QTimer work;
        if (meanwhile) {
            QObject::connect(&work, &QTimer::timeout, meanwhile);
            work.start(1000);
        }
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        thaw.join();
        measure();
        return double(longest) / 1000.0;
    }

    // How long this thread has waited on the run queue, in ms (0 where the system does not say).
    static qint64 queuedMs()
    {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        return fields.size() >= 2 ? fields[1].toLongLong() / 1000000 : 0;
    }

    bool live() const { return detector && detector->live().count(apps::zoom) == 1; }

    PulseServer server;
    std::unique_ptr<PulseAudioSystem> system;
    std::unique_ptr<PulseInventory> inventory;
    QProcess app;
    std::unique_ptr<CallDetector> detector;
    QStringList ended;

private:
    AudioSystem* previousSystem_ = nullptr;
    AudioInventory* previousInventory_ = nullptr;
};

} // namespace lumaret::testing
