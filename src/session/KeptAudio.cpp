/*
 * Queues unsent items in order beside a running total of seconds per channel byte. The two must
 * change together: append adds a frame's duration, and trimming or dropping subtracts the same
 * amount.
 */
#include "session/KeptAudio.h"

#include <algorithm>

namespace lumaret {

double KeptAudio::duration(const QByteArray& frame)
{
    if (frame.isEmpty())
        return 0;
    return double((frame.size() - 1) / 2) / 24000.0;
}

void KeptAudio::append(const QByteArray& frame, double recordedAt)
{
    if (frame.isEmpty())
        return;
    items.push_back(Audio{frame, recordedAt});
    seconds[quint8(frame.at(0))] += duration(frame);
    trim();
}

void KeptAudio::trim()
{
    while (true) {
        // The tolerance absorbs rounding from repeated adding and subtracting, so a channel
        // exactly at its limit loses no frame.
        const double audio = audioLimit() + kTolerance;
        const bool over = std::any_of(seconds.begin(), seconds.end(), [audio](const auto& entry) { return entry.second > audio; });
        if (over) {
            if (items.empty())
                return;
        } else if (items.size() <= size_t(itemLimit())) {
            return;
        }
        // The oldest goes whatever its channel, so texts and frames of a channel within its limit
        // can go before the overfull one shrinks.
        auto oldest = std::find_if(items.begin(), items.end(), [](const Item& item) { return !std::holds_alternative<Control>(item); });
        if (oldest == items.end())
            return;
        if (const auto* a = std::get_if<Audio>(&*oldest); a && !a->frame.isEmpty())
            seconds[quint8(a->frame.at(0))] -= duration(a->frame);
        items.erase(oldest);
    }
}

void KeptAudio::clear()
{
    items.clear();
    seconds.clear();
    advertised = false;
}

void KeptAudio::dropRecordedBefore(double instant)
{
    std::erase_if(items, [&](const Item& item) {
        const auto* a = std::get_if<Audio>(&item);
        // Audio recorded exactly at the instant stays, as do texts and controls.
        if (!a || a->recordedAt >= instant)
            return false;
        seconds[quint8(a->frame.at(0))] -= duration(a->frame);
        return true;
    });
}

double KeptAudio::longestChannel() const
{
    double longest = 0;
    for (const auto& [channel, value] : seconds)
        longest = std::max(longest, value);
    return longest;
}

} // namespace lumaret
