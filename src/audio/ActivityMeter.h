#pragma once

#include "foundation/LiveMessages.h"

#include <QByteArray>

#include <map>
#include <mutex>
#include <set>

namespace lumaret {

// Which channels carried sound recently: fed every frame that passes the audio gate, asked
// which channels were loud within the last moments.
class ActivityMeter {
public:
    // Marks the channel active when the frame's peak (every 4th sample) is 801 or more.
    void observe(AudioChannel channel, const QByteArray& frame);
    // Channels whose last loud frame lies at most `seconds` before now.
    std::set<AudioChannel> active(double seconds) const;
    void clear();

private:
    mutable std::mutex lock_;
    std::map<AudioChannel, double> lastActive_; // uptime of each channel's last loud frame
};

} // namespace lumaret
