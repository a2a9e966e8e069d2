#include "audio/CallDetector.h"

#include "audio/AudioProcesses.h"
#include "foundation/Log.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QVariantMap>

#include <algorithm>

namespace lumaret {

namespace {

const QString offeredKey = QStringLiteral("callDetectorOffered");

double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

CallDetector::CallDetector()
{
    restore();
}

CallDetector::~CallDetector()
{
    // The timer must not reach a detector that is gone.
    if (timer_)
        scheduler_->cancel(*timer_);
}

void CallDetector::start()
{
    if (timer_)
        return;
    if (!live_.empty() && onLiveChange)
        onLiveChange();
    scheduler_ = &Scheduler::shared();
    timer_ = scheduler_->every(pollInterval, [this] {
        // A read that learnt nothing (the sound server is there but did not answer) saw no app
        // let go of the microphone: it is no check at all.
        if (const std::optional<AudioProcessList::CallAudio> facts = AudioProcessList::readCallAudio())
            check(facts->inCall, facts->onMicrophone, Clock::shared().now());
    });
}

void CallDetector::check(const QSet<QString>& inCall, const QSet<QString>& onMicrophone, const QDateTime& now)
{
    const std::map<QString, QDateTime> liveBefore = live_;
    // Time in which no check ran (the sound server did not answer, the program stood still) is
    // not time an app was seen off the microphone: a check stands for one poll interval at most.
    const bool first = !lastCheck_.isValid();
    const double step = first ? 0.0 : std::clamp(secondsBetween(lastCheck_, now), 0.0, pollInterval);
    lastCheck_ = now;

    for (const QString& app : inCall) {
        const bool wasEnded = ended_.contains(app);
        if (!lastUse_.contains(app) || wasEnded)
            Log::write(QStringLiteral("call audio: ") + Log::outside(app) + QStringLiteral(" has the microphone and sound"));
        // A call that ended but is not forgotten is live again, with its first start.
        if (wasEnded && offered_.contains(app)) {
            const auto start = callStart_.find(app);
            if (start != callStart_.end())
                live_[app] = start->second;
        }
        since_.try_emplace(app, now);
        lastUse_[app] = now;
        ended_.remove(app);
    }

    // A running call stays alive through silence while the app keeps the microphone.
    for (const QString& app : onMicrophone) {
        const auto last = lastUse_.find(app);
        if (last != lastUse_.end() && !ended_.contains(app))
            last->second = now;
    }

    // The run of in-call checks must be unbroken.
    std::erase_if(since_, [&](const auto& entry) { return !inCall.contains(entry.first); });

    for (const QString& app : std::as_const(onMicrophone_)) {
        if (!onMicrophone.contains(app) && lastUse_.contains(app) && !ended_.contains(app))
            Log::write(QStringLiteral("call audio: ") + Log::outside(app) + QStringLiteral(" let go of the microphone"));
    }
    onMicrophone_ = onMicrophone;

    const std::map<QString, QDateTime> uses = lastUse_;
    for (const auto& [app, last] : uses) {
        if (onMicrophone.contains(app) || last == now) {
            offFor_.erase(app);
            continue;
        }
        // How long checks have seen it off: from its last use, without the time no check ran.
        const double sinceUse = secondsBetween(last, now);
        const auto seen = offFor_.find(app);
        const double off = offFor_[app] = first ? sinceUse : seen != offFor_.end() ? seen->second + step : std::min(sinceUse, step);
        if (off >= endAfter && !ended_.contains(app)) {
            ended_.insert(app);
            live_.erase(app);
            if (onCallEnded)
                onCallEnded(app);
        }
        // Forgotten only once ended: a gap between checks longer than the forget time, begun
        // before checks had seen the app off for long enough, must not drop a live call unended.
        if (sinceUse > forgetAfter && ended_.contains(app)) {
            offFor_.erase(app);
            lastUse_.erase(app);
            ended_.remove(app);
            offered_.remove(app);
            callStart_.erase(app);
        }
    }

    std::vector<QString> fresh;
    for (const auto& [app, start] : since_) {
        if (secondsBetween(start, now) >= offerAfter && !offered_.contains(app)) {
            fresh.push_back(app);
            offered_.insert(app);
            live_[app] = start;
            callStart_[app] = start;
        }
    }

    if (live_ != liveBefore && onLiveChange)
        onLiveChange();
    for (const QString& app : fresh)
        if (onCallStarted)
            onCallStarted(app);

    if (fresh.empty() && saved_.isValid() && secondsBetween(saved_, now) < saveEvery)
        return;
    save(now);
}

void CallDetector::save(const QDateTime& now)
{
    saved_ = now;
    QVariantMap entries;
    for (const QString& app : std::as_const(offered_)) {
        const auto last = lastUse_.find(app);
        if (last != lastUse_.end())
            entries.insert(app, last->second);
    }
    Defaults::shared().set(offeredKey, entries);
}

void CallDetector::restore()
{
    const std::optional<QVariantMap> stored = Defaults::shared().map(offeredKey);
    if (!stored)
        return;
    for (const QVariant& value : *stored)
        if (value.typeId() != QMetaType::QDateTime)
            return;
    const QDateTime now = Clock::shared().now();
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        QDateTime last = it.value().toDateTime();
        if (!last.isValid() || secondsBetween(last, now) > restoreWindow)
            continue;
        // A date ahead of the clock (the clock was set back) would keep the call live until the
        // clock caught up: take it as now.
        if (last > now)
            last = now;
        offered_.insert(it.key());
        lastUse_[it.key()] = last;
        live_[it.key()] = last;
        callStart_[it.key()] = last;
    }
}

} // namespace lumaret
