#pragma once

#include "platform/audio/AudioInventory.h"
#include "platform/audio/AudioSystem.h"

#include <optional>

namespace lumaret::testing {

// An inventory the test fills; installed as the shared one for its lifetime. While `failing`, it
// fails as the sound server's inventory does when the server is gone; while `unanswered`, as it
// does while the server is there but has not answered.
class FakeAudioInventory final : public AudioInventory {
public:
    FakeAudioInventory() { previous_ = AudioInventory::setShared(this); }
    ~FakeAudioInventory() override { AudioInventory::setShared(previous_); }

    std::vector<AudioStreamProcess> processes() override
    {
        check();
        return streams;
    }
    std::vector<RunningApp> runningApps() override
    {
        check();
        return apps;
    }

    // Adds a process; object ids follow the order of adding.
    void add(const QString& bundleId, bool output, bool input, std::optional<qint32> pid = std::nullopt)
    {
        AudioStreamProcess p;
        p.objectId = quint32(streams.size() + 100);
        p.pid = pid.value_or(qint32(streams.size() + 5000));
        p.bundleId = bundleId;
        p.isRunningOutput = output;
        p.isRunningInput = input;
        streams.push_back(p);
    }
    void app(const QString& bundleId, const QString& name, qint32 pid = 1, bool regular = true)
    {
        apps.push_back({bundleId, pid, name, regular});
    }

    std::vector<AudioStreamProcess> streams;
    std::vector<RunningApp> apps;
    bool failing = false;
    bool unanswered = false;

private:
    void check() const
    {
        if (failing)
            throw AudioServerError(QStringLiteral("connect"), 6, QStringLiteral("Connection refused"));
        if (unanswered)
            throw AudioServerError(QStringLiteral("connect"), 8, QStringLiteral("Timeout"));
    }
    AudioInventory* previous_ = nullptr;
};

} // namespace lumaret::testing
