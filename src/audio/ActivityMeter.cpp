/*
 * Remembers when each audio channel last carried a loud enough frame, and lists the channels heard
 * within a given span. The times are shared under lock_, which observe() takes only for loud
 * frames.
 */
#include "audio/ActivityMeter.h"

#include "platform/Clock.h"

#include <cmath>

namespace lumaret {

void ActivityMeter::observe(AudioChannel channel, const QByteArray& frame)
{
    if (frame.size() < 3)
        return;
    const auto* bytes = reinterpret_cast<const uchar*>(frame.constData());
    // Samples start after the first byte, low byte first; a spare last byte is dropped, so 6 bytes
    // hold 2 samples.
    const qsizetype count = (frame.size() - 1) / 2;
    int peak = 0;
    for (qsizetype i = 0; i < count; i += 4) {
        const qint16 sample = qint16(quint16(bytes[1 + 2 * i]) | quint16(bytes[2 + 2 * i]) << 8);
        peak = std::max(peak, std::abs(int(sample)));
    }
    if (peak < 801)
        return;
    const double now = Clock::shared().uptime();
    std::lock_guard guard(lock_);
    lastActive_[channel] = now;
}

std::set<AudioChannel> ActivityMeter::active(double seconds) const
{
    const double now = Clock::shared().uptime();
    std::set<AudioChannel> result;
    std::lock_guard guard(lock_);
    // Whole milliseconds are compared, limit included: 2.0004 seconds ago still counts for 2.
    for (const auto& [channel, time] : lastActive_)
        if (std::llround((now - time) * 1000.0) <= std::llround(seconds * 1000.0))
            result.insert(channel);
    return result;
}

void ActivityMeter::clear()
{
    std::lock_guard guard(lock_);
    lastActive_.clear();
}

} // namespace lumaret
