/*
 * Turns repeated readings of a meeting app's window into a small set of messages about who is
 * present and who is speaking. CallSpeakers::start() picks a reader and queues a tick; each tick
 * reads and posts a Result to the main thread, where takeResult() runs it through SpeakerTrack and
 * sends what comes out. Run is the state both sides share, and its atomics let the main thread end
 * the polling while a tick is under way. The generation number separates a late result of an
 * earlier run from those of the current one.
 */
#include "audio/CallSpeakers.h"

#include "audio/MeetReader.h"
#include "foundation/AppSettings.h"
#include "foundation/Log.h"
#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "platform/atspi/AXMeetBrowser.h"

#include <algorithm>

namespace lumaret {

// ---- SpeakerTrack ----

std::vector<ClientMessage> SpeakerTrack::take(const SpeakerReading& reading, bool permitted)
{
    std::vector<ClientMessage> out;
    // A result posted before the polling was cancelled can still arrive after the track is done;
    // it must add no message.
    if (done)
        return out;
    auto add = [&](std::optional<ClientMessage> m) {
        if (m)
            out.push_back(std::move(*m));
    };
    if (!permitted) {
        // Failures are not counted: reading resumes by itself when permission comes back.
        add(status(SpeakerState::noPermission));
        // The streak is kept, not reset: 5 failures, a refusal and 1 more failure make 6.
        return out;
    }
    switch (reading.kind()) {
    case SpeakerReading::Kind::seen:
        failures = 0;
        add(status(SpeakerState::ok));
        // An empty `shown` equals no snapshot, so the first successful reading is sent even when
        // nobody is present.
        if (shown != reading.snapshot()) {
            shown = reading.snapshot();
            out.push_back(speakers(*shown));
        }
        break;
    case SpeakerReading::Kind::failed:
        ++failures;
        // With the default limit of 20, failures 1 to 19 leave the last status standing and the
        // 20th ends the run. At the default interval of 0.25 s that is roughly 5 s.
        if (failures >= maxFailures) {
            done = true;
            add(status(SpeakerState::failed));
        }
        break;
    case SpeakerReading::Kind::unavailable:
        // An unavailable reading is still an answer, so it breaks the failure streak. Only an
        // unsupported app is final; in any other state polling goes on, as the state may change.
        failures = 0;
        if (reading.state() == SpeakerState::unsupportedApp)
            done = true;
        add(status(reading.state()));
        break;
    }
    return out;
}

std::vector<ClientMessage> SpeakerTrack::whole() const
{
    std::vector<ClientMessage> out;
    if (!state)
        return out;
    out.push_back(ClientMessage::speakersStatus(app, *state));
    if (*state == SpeakerState::ok && shown)
        out.push_back(speakers(*shown));
    return out;
}

std::optional<ClientMessage> SpeakerTrack::status(SpeakerState next)
{
    // `state` is empty at the start of a run, so the first status always counts as a change.
    if (state == next)
        return std::nullopt;
    state = next;
    // The first snapshot after a return to ok is always sent.
    if (next != SpeakerState::ok)
        shown.reset();
    return ClientMessage::speakersStatus(app, next);
}

ClientMessage SpeakerTrack::speakers(const SpeakerSnapshot& s) const
{
    return ClientMessage::speakers(app, s.present, s.speaking, s.mark, s.partial);
}

// ---- CallSpeakers ----

// The polling of one run. The queue side holds the reader it was started with and reaches the
// owner only through `alive`.
struct CallSpeakers::Run {
    int generation = 0;
    std::shared_ptr<SpeakerReader> reader;
    std::function<bool()> permitted;
    std::weak_ptr<Alive> alive;
    // Set once and never cleared: each start() makes a new Run.
    std::atomic<bool> cancelled{false};
    // 0 means no timer. Both sides take the id with exchange(0), so only one of them cancels it.
    std::atomic<TimerId> timer{0};
};

struct CallSpeakers::Result {
    // Stays at this default when permission is refused; take() then ignores the reading.
    SpeakerReading reading = SpeakerReading::failed();
    bool permitted = false;
    std::optional<double> ms;
    std::optional<QString> reads;
    int generation = 0;
};

CallSpeakers::CallSpeakers(Send send, ReaderMaker makeReader, std::function<bool()> permitted, double interval,
                           std::function<void(const QString&)> log, std::shared_ptr<SerialQueue> queue)
    : send_(std::move(send))
    , makeReader_(makeReader ? std::move(makeReader) : ReaderMaker(&CallSpeakers::readerFor))
    , permitted_(permitted ? std::move(permitted) : std::function<bool()>(&CallSpeakers::defaultPermitted))
    , interval_(interval)
    , log_(log ? std::move(log) : std::function<void(const QString&)>(&Log::write))
    , queue_(queue ? std::move(queue)
                   : std::make_shared<ThreadQueue>(QStringLiteral("com.veltrana.norvane.speakers")))
    , alive_(std::make_shared<Alive>(Alive{this}))
{
}

CallSpeakers::~CallSpeakers()
{
    // Results already posted to the main thread hold only a weak pointer, so once `alive_` is
    // reset they are dropped instead of reaching a destroyed owner.
    cancelRun();
    alive_.reset();
}

std::shared_ptr<SpeakerReader> CallSpeakers::readerFor(const QString& bundleId)
{
    // ZoomReader is a NoReader too, so only the four browser identifiers below lead to real
    // reading. The others report an unsupported app on their first permitted tick, which ends the
    // run.
    if (bundleId == QLatin1String("us.zoom.xos"))
        return std::make_shared<ZoomReader>();
    if (bundleId == QLatin1String("com.google.Chrome") || bundleId == QLatin1String("company.thebrowser.Browser")
        || bundleId == QLatin1String("com.microsoft.edgemac") || bundleId == QLatin1String("com.brave.Browser"))
        return std::make_shared<MeetReader>(std::make_shared<AXMeetBrowser>(bundleId));
    if (bundleId == QLatin1String("com.microsoft.teams2") || bundleId == QLatin1String("com.microsoft.teams"))
        return std::make_shared<NoReader>(QStringLiteral("teams"));
    if (bundleId == QLatin1String("com.apple.Safari"))
        return std::make_shared<NoReader>(QStringLiteral("safari"));
    return std::make_shared<NoReader>(QStringLiteral("other"));
}

bool CallSpeakers::defaultPermitted()
{
    return AppSettings::speakerNames() && Accessibility::shared().isTrusted();
}

void CallSpeakers::start(const QString& bundleId)
{
    stop();
    // The reader gets its settings and own names before the run is queued, so the first read
    // already uses them.
    reader_ = makeReader_(bundleId);
    const QString app = reader_->app();
    if (auto it = settings_.find(app); it != settings_.end())
        reader_->configure(it->second);
    reader_->ownNames(ownNames_);
    track_ = SpeakerTrack();
    track_->app = app;
    ++generation_;

    auto run = std::make_shared<Run>();
    run->generation = generation_;
    run->reader = reader_;
    run->permitted = permitted_;
    run->alive = alive_;
    run_ = run;

    // One tick: ask for permission, read when permitted, hand the result to the main thread.
    auto tick = [run] {
        if (run->cancelled.load())
            return;
        Result result;
        result.generation = run->generation;
        result.permitted = run->permitted();
        if (result.permitted) {
            Clock& clock = Clock::shared();
            const double before = clock.uptime();
            result.reading = run->reader->read();
            result.ms = (clock.uptime() - before) * 1000.0;
            result.reads = run->reader->reads();
        }
        runOnMain([alive = run->alive, result = std::move(result)] {
            if (auto a = alive.lock())
                a->owner->takeResult(result);
        });
    };
    const double interval = interval_;
    queue_->async([run, tick, interval] {
        if (run->cancelled.load())
            return;
        tick();
        // cancelRun() sets `cancelled` before it takes the timer. If it found no id because this
        // store came later, the check below sees the flag and cancels the timer here.
        run->timer.store(Scheduler::shared().every(interval, tick));
        // A stop that came while the timer was being made must still end it.
        if (run->cancelled.load())
            if (TimerId id = run->timer.exchange(0))
                Scheduler::shared().cancel(id);
    });
    log_(QStringLiteral("speakers: reading ") + app);
}

void CallSpeakers::cancelRun()
{
    if (!run_)
        return;
    // A read under way is not interrupted; the flag only keeps later ticks from starting.
    run_->cancelled.store(true);
    if (TimerId id = run_->timer.exchange(0))
        Scheduler::shared().cancel(id);
    run_.reset();
}

void CallSpeakers::takeResult(const Result& result)
{
    if (result.generation != generation_ || !track_)
        return;
    if (result.ms)
        lookMs_.push_back(*result.ms);
    const std::vector<ClientMessage> messages = track_->take(result.reading, result.permitted);
    if (track_->state) {
        const SpeakerState state = *track_->state;
        QString line = QStringLiteral("speakers: ") + track_->app + QLatin1Char(' ') + json::enumText(state);
        if ((state == SpeakerState::ok || state == SpeakerState::notFound) && result.reads)
            line += QStringLiteral(", ") + *result.reads;
        if (logged_ != line) {
            log_(line);
            logged_ = line;
        }
    }
    for (const ClientMessage& m : messages)
        send_(m);
    // The reader and the track stay until stop(), so connected() can still restate them.
    if (track_ && track_->done)
        cancelRun();
}

void CallSpeakers::stop()
{
    if (reader_ && !lookMs_.empty()) {
        std::vector<double> sorted = lookMs_;
        std::sort(sorted.begin(), sorted.end());
        // For an even count this takes the upper of the two middle values: 10, 12, 20 and 50 ms
        // give 20.
        log_(QString::asprintf("speakers: %s %d looks, median %.1f ms, worst %.1f ms", qUtf8Printable(reader_->app()),
                               int(sorted.size()), sorted[sorted.size() / 2], sorted.back()));
    }
    cancelRun();
    track_.reset();
    reader_.reset();
    lookMs_.clear();
    logged_.reset();
    // Makes results still in flight stale, even if no new run follows.
    ++generation_;
}

void CallSpeakers::configure(const Settings& settings)
{
    for (const auto& [key, entry] : settings)
        settings_[key] = entry;
    // The running reader is touched only when its own key is among the new settings; other entries
    // wait in `settings_` for a later start().
    if (reader_)
        if (auto it = settings.find(reader_->app()); it != settings.end())
            reader_->configure(it->second);
}

void CallSpeakers::connected()
{
    if (!track_)
        return;
    for (const ClientMessage& m : track_->whole())
        send_(m);
}

void CallSpeakers::setOwnNames(std::vector<QString> names)
{
    ownNames_ = std::move(names);
    if (reader_)
        reader_->ownNames(ownNames_);
}

// ---- SpeakerNames ----

bool SpeakerNames::hint(const std::vector<CallPageLine>& lines, State state)
{
    if (state != State::notAllowedYet)
        return false;
    // One line from "Them" is enough; an empty transcript gives no hint.
    return std::any_of(lines.begin(), lines.end(), [](const CallPageLine& l) { return l.who == QLatin1String("Them"); });
}

} // namespace lumaret
