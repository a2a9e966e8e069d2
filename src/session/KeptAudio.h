#pragma once

#include "platform/audio/AudioSystem.h"

#include <QByteArray>

#include <deque>
#include <map>
#include <optional>
#include <variant>

namespace lumaret {

// What a backend call's socket could not send while its link was down, oldest first: audio
// frames, speaker messages, pause and resume controls. Bounded per channel by seconds of audio
// and in all by item count, so that a long outage costs neither unbounded memory nor a flood
// on reconnect. Pause and resume controls are never dropped: the service needs every one of
// them to account for paused time.
class KeptAudio {
public:
    // One whole audio frame as the capture sent it, its channel byte first, and when its audio
    // was recorded (Clock::uptime seconds): replayed, it is as old as that.
    struct Audio {
        QByteArray frame;
        double recordedAt = 0;
        bool operator==(const Audio&) const = default;
    };
    // The JSON text of a "speakers" or "speakers.status" message.
    struct Text {
        QByteArray json;
        bool operator==(const Text&) const = default;
    };
    // The JSON text of a pause or resume control, the uptime instant it was sent at, and the
    // time within which it is to reach the coach once the link is back (none: no limit).
    struct Control {
        QByteArray json;
        double at = 0;
        std::optional<double> within;
        bool operator==(const Control&) const = default;
    };
    using Item = std::variant<Audio, Text, Control>;

    static constexpr int kNormalItems = 1200;
    static constexpr int kAdvertisedItems = 3600;
    static constexpr double kAdvertisedExtra = 20;
    static constexpr double kTolerance = 0.0001;

    double limit = kKeptAudioSeconds; // seconds of audio per channel in the normal state
    std::deque<Item> items;
    std::map<quint8, double> seconds; // kept audio per channel byte
    // A hello announcing the kept audio went out on this connection and "session.ready" has not
    // come yet: the service expects the whole announced amount, so the limits widen.
    bool advertised = false;

    // Keeps one frame (an empty one is ignored) and trims.
    void append(const QByteArray& frame, double recordedAt = 0);
    // Drops the oldest items that are not controls until every channel is within its audio
    // limit and the item count fits.
    void trim();
    // No items, no seconds, not advertised.
    void clear();
    // Drops the audio recorded before `instant` (Clock::uptime seconds).
    void dropRecordedBefore(double instant);

    double audioLimit() const { return advertised ? limit + kAdvertisedExtra : limit; }
    int itemLimit() const { return advertised ? kAdvertisedItems : kNormalItems; }
    // Seconds of the channel that holds the most audio (0 when none is kept).
    double longestChannel() const;

    // ((bytes - 1) div 2) samples at 24 kHz; a 961-byte frame lasts 0.02 s.
    static double duration(const QByteArray& frame);
};

} // namespace lumaret
