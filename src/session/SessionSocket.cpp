#include "session/SessionSocket.h"

#include "audio/AudioFrameSink.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "foundation/Log.h"
#include "platform/SystemLog.h"
#include "session/StreamTransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

namespace lumaret {

namespace {
double uptimeNow()
{
    return Clock::shared().uptime();
}

qint64 roundedMs(double seconds)
{
    const double ms = seconds * 1000.0;
    return ms > 0 ? std::llround(ms) : 0;
}

// Seconds of audio as the log says them: a tenth, or a hundredth below a tenth.
QString secondsText(double seconds)
{
    return QString::number(seconds, 'f', seconds < 0.095 ? 2 : 1);
}

// A kept control gains how long it was held, counted until it goes.
QByteArray heldText(const QByteArray& json, double at)
{
    return ClientMessage::adding(json, QJsonObject{{QStringLiteral("held_ms"), roundedMs(uptimeNow() - at)}});
}
} // namespace

const QSet<QString> SessionSocket::handshakeErrors{
    QStringLiteral("update_required"),
    QStringLiteral("grant_invalid"),
    QStringLiteral("call_deleted"),
};

std::shared_ptr<SessionSocket> SessionSocket::create(QUrl url, std::optional<QByteArray> hello)
{
    return std::shared_ptr<SessionSocket>(new SessionSocket(std::move(url), std::move(hello)));
}

SessionSocket::SessionSocket(QUrl url, std::optional<QByteArray> hello)
    : url_(std::move(url))
    , queue_(std::make_shared<ThreadQueue>(QStringLiteral("com.veltrana.lumaret.socket")))
    , hello_(std::move(hello))
{
}

SessionSocket::~SessionSocket()
{
    // A socket let go without close(): its timers are cancelled only from the main thread, the
    // owner's; elsewhere they are left to fire into nothing (they hold the socket weakly).
    if (isMainThread()) {
        cancelAllTimers();
    } else {
        std::lock_guard lock(timerMutex_);
        timersClosed_ = true;
        timers_.clear();
    }
    // Connections live on the queue's thread and end there. Work still on its way there (a
    // connection's own signals) may use this object until the queue has stopped, which is why
    // the queue stops before anything else goes.
    if (queue_->context()->thread() == QThread::currentThread()) {
        shutDownOnQueue();
        // A queue cannot wait for its own thread: the main thread lets it go.
        runOnMain([queue = std::move(queue_)] {});
        return;
    }
    queue_->async([this] { shutDownOnQueue(); });
    queue_.reset();
}

void SessionSocket::shutDownOnQueue()
{
    closedByClient_ = true;
    cancelReopen();
    detachTask();
    if (home_) {
        // Cancelled connections may still be inside their own signal handlers.
        home_->deleteLater();
        home_ = nullptr;
    }
}

SerialQueue& SessionSocket::queue()
{
    return *queue_;
}

void SessionSocket::setDelegate(std::weak_ptr<SessionSocketDelegate> delegate)
{
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<SessionSocketDelegate> SessionSocket::delegate() const
{
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

// ---- handing work over

void SessionSocket::enqueue(std::function<void(SessionSocket&)> work)
{
    queue_->async([self = shared_from_this(), work = std::move(work)] { work(*self); });
}

TimerId SessionSocket::schedule(double seconds, std::function<void(SessionSocket&)> work)
{
    // The timer may fire on any thread; the work always runs on the queue, and not at all once
    // the socket is gone.
    std::weak_ptr<SessionSocket> weak = weak_from_this();
    std::lock_guard lock(timerMutex_);
    if (timersClosed_)
        return 0;
    const TimerId id = Scheduler::shared().after(seconds, [weak, work = std::move(work)] {
        if (auto self = weak.lock())
            self->queue_->async([weak, work] {
                if (auto socket = weak.lock())
                    work(*socket);
            });
    });
    timers_.insert(id);
    return id;
}

void SessionSocket::notify(std::function<void(SessionSocketDelegate&, SessionSocket&)> notice)
{
    auto self = weak_from_this().lock();
    if (!self)
        return;
    runOnMain([self = std::move(self), notice = std::move(notice)] {
        if (self->closeRequested_.load())
            return;
        if (auto delegate = self->delegate())
            notice(*delegate, *self);
    });
}

// ---- public operations

void SessionSocket::connect()
{
    closeRequested_ = false;
    {
        std::lock_guard lock(timerMutex_);
        timersClosed_ = false;
    }
    enqueue([](SessionSocket& s) {
        s.closedByClient_ = false;
        s.pauses_.restart(uptimeNow());
        s.openConnection();
    });
}

void SessionSocket::reconnect(QByteArray hello)
{
    enqueue([hello = std::move(hello)](SessionSocket& s) {
        if (s.closedByClient_)
            return;
        s.hello_ = hello;
        s.held_ = false;
        s.attempt_ = 0;
        s.cancelReopen();
        s.detachTask();
        s.isOpen_ = false;
        s.ready_ = false;
        s.kept_.advertised = false;
        s.kept_.trim();
        s.openConnection();
    });
}

void SessionSocket::send(const ClientMessage& message, std::function<void()> completion, std::optional<double> within)
{
    Keeping keeping = Keeping::never;
    if (const auto* control = message.get<ClientMessage::Control>()) {
        if (control->action == ControlAction::pause)
            keeping = Keeping::pause;
        else if (control->action == ControlAction::resume)
            keeping = Keeping::resume;
    } else if (message.get<ClientMessage::Speakers>() || message.get<ClientMessage::SpeakersStatus>()) {
        keeping = Keeping::text;
    }
    enqueue([text = message.json(), keeping, at = uptimeNow(), completion = std::move(completion), within](SessionSocket& s) {
        s.sendText(text, keeping, at, completion, within);
    });
}

void SessionSocket::sendAudio(const QByteArray& frame, std::optional<double> recordedAt)
{
    enqueue([frame, at = recordedAt.value_or(uptimeNow())](SessionSocket& s) { s.sendFrame(frame, at); });
}

void SessionSocket::close()
{
    closeRequested_ = true;
    cancelAllTimers();
    enqueue([](SessionSocket& s) {
        s.closedByClient_ = true;
        s.cancelReopen();
        s.sendWaitingTexts();
        s.isOpen_ = false;
        s.ready_ = false;
        s.kept_.clear();
        s.detachTask();
    });
}

// ---- on the queue

void SessionSocket::openConnection()
{
    if (closedByClient_ || held_)
        return;
    cancelReopen();
    detachTask();
    if (!home_)
        home_ = new QObject;
    const quint64 serial = ++connection_;
    auto* task = new StreamTransport(home_);
    task->onOpen = [this, serial] {
        if (serial == connection_)
            webSocketOpened();
    };
    task->onMessage = [this, serial](const QByteArray& bytes) {
        if (serial == connection_)
            received(bytes);
    };
    task->onEnd = [this, serial](const StreamTransport::Ending& ending) {
        if (serial == connection_)
            handleDrop(ending.reason, ending.httpStatus);
    };
    task_ = task;
    inFlightAudio_ = 0;
    // A new link shows its speed afresh; until it has, it is not a slow one.
    handedLimit_ = 0;
    fittedAt_ = 0;
    speed_ = 0;
    speedBefore_ = 0;
    shown_ = false;
    carriedAny_ = false;
    carried_.clear();
    // QWebSocket has no time limit on the upgrade.
    requestTimer_ = schedule(kRequestTimeout, [serial](SessionSocket& s) {
        if (s.connection_ == serial && s.task_ && !s.task_->isOpen())
            s.task_->timeOut();
    });
    task->open(url_);
}

void SessionSocket::webSocketOpened()
{
    cancelTimer(requestTimer_);
    openedAt_ = uptimeNow();
    sampledAt_ = openedAt_;
    ackedBefore_ = 0;
    ackedAtCut_ = -qint64(audioPerSecond() * kLeastStretch);
    waited_ = false;
    if (!hello_) {
        isOpen_ = true;
        attempt_ = 0;
        notify([](SessionSocketDelegate& d, SessionSocket& s) { d.socketDidOpen(s); });
        return;
    }
    kept_.advertised = true;
    // What grew too old while the link was down will not go: it is not announced.
    kept_.dropRecordedBefore(uptimeNow() - kKeptAudioSeconds);
    const QJsonObject added{
        {QStringLiteral("kept_audio_ms"), roundedMs(kept_.longestChannel())},
        {QStringLiteral("paused_ms"), pauses_.ms(uptimeNow())},
    };
    const quint64 serial = connection_;
    readyCheck_ = schedule(kReadyTimeout, [serial](SessionSocket& s) {
        if (s.connection_ == serial && s.task_ && !s.ready_ && !s.held_)
            s.handleDrop(QStringLiteral("no session.ready"), std::nullopt);
    });
    task_->sendText(ClientMessage::adding(*hello_, added));
}

void SessionSocket::received(const QByteArray& bytes)
{
    ServerMessage message;
    try {
        message = ServerMessage::decode(bytes);
    } catch (const DecodeError& error) {
        SystemLog::shared().write(QStringLiteral("undecodable server message: ") + Log::outside(error.description()));
        return;
    } catch (const std::exception& error) {
        SystemLog::shared().write(QStringLiteral("undecodable server message: ")
                                  + Log::outside(QString::fromUtf8(error.what())));
        return;
    }
    handshake(message, bytes);
    notify([message](SessionSocketDelegate& d, SessionSocket& s) { d.socketDidReceive(s, message); });
    if (message.kind() == ServerMessage::Kind::sessionReady && hello_)
        notify([](SessionSocketDelegate& d, SessionSocket& s) { d.socketDidOpen(s); });
}

void SessionSocket::handshake(const ServerMessage& message, const QByteArray& bytes)
{
    if (!hello_ || ready_)
        return;
    if (const auto* error = message.get<ErrorMessage>()) {
        if (handshakeErrors.contains(error->code))
            held_ = true;
        return;
    }
    if (message.kind() != ServerMessage::Kind::sessionReady)
        return;
    ready_ = true;
    isOpen_ = true;
    attempt_ = 0;
    cancelTimer(readyCheck_);
    // Audio goes from here on: what the link carries counts from now.
    openedAt_ = uptimeNow();
    replay(ServerMessage::takesKeptAudio(bytes));
}

void SessionSocket::replay(bool taken)
{
    const std::deque<KeptAudio::Item> items = std::move(kept_.items);
    kept_.clear();
    if (!taken || items.empty() || !task_)
        return;
    // The replay waits on the queue as live audio does, in the order it was kept, ahead of what
    // is sent after it: what the link carries of it shows the link's speed, a control kept
    // meanwhile keeps its time limit from now and the oldest audio ahead of it makes way, and
    // what grows too old goes, both sides alike. What went is said once it went.
    const double now = uptimeNow();
    replayLeft_ = 0;
    replaySent_ = 0;
    replayMicrophoneMs_ = 0;
    for (const KeptAudio::Item& item : items) {
        if (const auto* audio = std::get_if<KeptAudio::Audio>(&item)) {
            if (!queueFrame(audio->frame, audio->recordedAt))
                continue;
            outbox_.back().replayed = true;
        } else if (const auto* text = std::get_if<KeptAudio::Text>(&item)) {
            outbox_.push_back({.data = text->json, .recordedAt = now, .keeping = Keeping::text, .queuedAt = now,
                               .replayed = true});
        } else if (const auto* control = std::get_if<KeptAudio::Control>(&item)) {
            const bool resume = QJsonDocument::fromJson(control->json).object().value(QStringLiteral("action"))
                == QLatin1String("resume");
            outbox_.push_back({.data = control->json,
                               .recordedAt = control->at,
                               .keeping = resume ? Keeping::resume : Keeping::pause,
                               .queuedAt = now,
                               .held = true,
                               .within = control->within,
                               .from = now,
                               .replayed = true});
        }
        ++replayLeft_;
    }
    shed();
    pump();
}

void SessionSocket::sendText(const QByteArray& text, Keeping keeping, double at, std::function<void()> completion,
                             std::optional<double> within)
{
    auto done = [completion = std::move(completion)] {
        if (completion)
            runOnMain(completion);
    };
    // The pause accounting follows what the user did, whether or not the link is up.
    if (keeping == Keeping::pause)
        pauses_.startPause(at);
    else if (keeping == Keeping::resume)
        pauses_.endPause(at);
    if (isOpen_ && task_) {
        if (outbox_.empty()) {
            handText(text, keeping, at, within, std::move(done));
        } else {
            const bool behindReplay
                = std::any_of(outbox_.begin(), outbox_.end(), [](const Outgoing& item) { return item.replayed; });
            outbox_.push_back({.data = text,
                               .recordedAt = at,
                               .done = std::move(done),
                               .keeping = keeping,
                               .queuedAt = uptimeNow(),
                               .within = within,
                               .from = at,
                               .behindReplay = behindReplay});
            if (within)
                shed();
            pump();
        }
        return;
    }
    keep(text, keeping, at, within);
    done();
}

void SessionSocket::handText(const QByteArray& text, Keeping keeping, double at, std::optional<double> within,
                             std::function<void()> done)
{
    if (!hello_ || keeping == Keeping::never) {
        task_->sendText(text, std::move(done));
        return;
    }
    const quint64 id = ++handedSerial_;
    handedTexts_.push_back({id, text, keeping, at, within});
    task_->sendText(text, [this, id, serial = connection_, done = std::move(done)] {
        // Run by a connection that ended, it leaves the text to clearOutbox().
        if (serial == connection_ && task_ && task_->isOpen())
            std::erase_if(handedTexts_, [id](const Handed& h) { return h.id == id; });
        if (done)
            done();
    });
}

void SessionSocket::keep(const QByteArray& text, Keeping keeping, double at, std::optional<double> within)
{
    if (!hello_ || closedByClient_ || keeping == Keeping::never)
        return;
    if (keeping == Keeping::pause || keeping == Keeping::resume) {
        kept_.items.push_back(KeptAudio::Control{text, at, within});
    } else {
        kept_.items.push_back(KeptAudio::Text{text});
        kept_.trim();
    }
}

bool SessionSocket::sampleLink()
{
    const double now = uptimeNow();
    const std::optional<TcpLink::State> link = task_ ? task_->linkState() : std::nullopt;
    const bool waiting = std::any_of(outbox_.begin(), outbox_.end(), [](const Outgoing& item) { return item.binary; });
    if (!link || now <= sampledAt_) {
        // Audio queued at the instant of the last reading (the replay, as the link opens) has
        // waited all through the next one.
        waited_ = waited_ || waiting;
        return false;
    }
    // What the other end acknowledged is what the link carried, whatever the system holds. Until
    // it has acknowledged anything, a new connection's first round trip, it has shown nothing.
    const qint64 bytes = std::max<qint64>(0, link->acked - ackedBefore_);
    carriedAny_ = carriedAny_ || bytes > 0;
    const bool waited = waited_ && carriedAny_;
    // What waits from the start of a reading is acknowledged a round trip after it leaves: that
    // first round trip shows nothing of the link's speed.
    double seconds = now - sampledAt_;
    if (waited && (carried_.empty() || !carried_.back().waited))
        seconds = std::max(seconds - link->roundTrip, seconds / 2);
    carried_.push_back({now, seconds, bytes, waited, link->window, link->startingUp, link->roundTrip});
    while (!carried_.empty() && carried_.front().end < now - kCarriedWindow)
        carried_.pop_front();
    sampledAt_ = now;
    ackedBefore_ = link->acked;
    waited_ = waiting;
    return true;
}

double SessionSocket::carriedPerSecond()
{
    // Read once a reading: read again at the same instant, the speed it showed would count as
    // shown before and raise itself.
    if (!sampleLink())
        return speed_;
    double seconds = 0;
    double bytes = 0;
    double waitedSeconds = 0;
    double waitedBytes = 0;
    double lump = 0;
    double lumpSeconds = 0;
    int waited = 0;
    for (const Carried& c : carried_) {
        seconds += c.seconds;
        bytes += double(c.bytes);
        if (c.waited) {
            waitedSeconds += c.seconds;
            waitedBytes += double(c.bytes);
            if (double(c.bytes) > lump) {
                lump = double(c.bytes);
                lumpSeconds = c.seconds;
            }
            ++waited;
        }
    }
    // The other end may take what comes in lumps (its window opens a few kilobytes at a time):
    // one of them may have come early in so short a window, so the largest counts out. Of the
    // few readings of a link that has just begun to carry, only what it brought beyond the
    // others' pace does: the whole of it would read an even link a third or so too slow.
    // What it carried while audio waited, all of it: nothing at all is a link that stopped.
    const double carriedWhileWaiting = waitedBytes;
    if (waited > 1 && waitedSeconds >= kCarriedWindow / 2)
        waitedBytes -= lump;
    else if (waited > 1 && waitedSeconds > lumpSeconds)
        waitedBytes -= std::max(0.0, lump - (waitedBytes - lump) / (waitedSeconds - lumpSeconds) * lumpSeconds);
    // Only while something waited does the link carry all it can. Otherwise it carried all it
    // was given: at least that fast (over a second at least, so that what a link just opened took
    // at once does not pass for a fast link), and no slower than it showed before.
    // What the link carried while it waited is read over the whole window: the part in which
    // nothing waited counts at the speed it showed before audio waited again, so that after an
    // idle spell a few readings of a link that carries in lumps do not pass for its speed (nor
    // does the speed blended into itself reading after reading, which sinks to theirs). A new
    // connection has shown none: what it carried before audio waited (what the far end's buffers
    // took at once with it) is no measure of its speed.
    if (waitedSeconds >= kFitPeriod && shown_ && speedBefore_ > 0 && waitedSeconds < kCarriedWindow) {
        speed_ = (waitedBytes + speedBefore_ * (kCarriedWindow - waitedSeconds)) / kCarriedWindow;
    } else {
        if (waitedSeconds >= kFitPeriod)
            speed_ = waitedBytes / waitedSeconds;
        else if (seconds > 0)
            speed_ = std::max(speed_, bytes / std::max(seconds, 1.0));
        speedBefore_ = speed_;
    }
    // Shown once it carried a while as it waited, beyond the lump it took at first, and carries
    // no faster now than before: a connection whose window still opens (TCP's start, doubling
    // each round trip) carries more with each reading, and is not a slow link however little it
    // carried so far. A link that carried nothing at all meanwhile has shown its speed too.
    // Speeding up: the system says the connection is still in its start, and its window grew
    // within the last round trip and reading, or is held down for a while below what it was (a
    // congestion control that measures the round trip now and then, BBR, holds it at a few
    // segments for a round trip). Its acknowledgements come in lumps a round trip apart, so what
    // it carried between two says nothing; its window, which opens with each lump, does. A window
    // that no longer grows (the link is full, or carries all there is) is no start.
    const Carried& last = carried_.back();
    qint64 windowBefore = carried_.front().window;
    qint64 widest = 0;
    for (const Carried& c : carried_) {
        if (c.end <= last.end - last.roundTrip - kFitPeriod)
            windowBefore = c.window;
        widest = std::max(widest, c.window);
    }
    const bool opening = last.startingUp
        && (double(last.window) >= kSpeedingUp * double(windowBefore) || kSpeedingUp * double(last.window) < double(widest));
    // Or its latest reading carried clearly faster while audio waited than the waited readings
    // before it (a link that is not the system's start carries more as the far end's window opens).
    const double beforeSeconds = waitedSeconds - last.seconds;
    const bool carriesMore = last.waited && beforeSeconds > 0 && last.seconds > 0
        && double(last.bytes) / last.seconds > kSpeedingUp * (carriedWhileWaiting - double(last.bytes)) / beforeSeconds;
    const bool speedingUp = opening || carriesMore;
    // What waited is acknowledged a round trip after it left: the first round trip of waiting
    // shows nothing, however long it is.
    if (waitedSeconds >= kShownSeconds + last.roundTrip && (speed_ > 0 || carriedWhileWaiting <= 0) && !speedingUp)
        shown_ = true;
    return speed_;
}

void SessionSocket::fitToLink()
{
    // Left at their most, what the system holds unsent and the connection's buffer would hold
    // over 3 s of a 20 KB/s link, and a pause or stop waits behind them: they hold what the link
    // carries in a short while instead. What is in flight stays unbounded, so a long round trip
    // carries all the link can. A link shows its speed only once it has carried for a second.
    const double now = uptimeNow();
    if (!task_ || now - openedAt_ < 1 || now - fittedAt_ < kFitPeriod)
        return;
    fittedAt_ = now;
    // A link that has not shown its speed yet (a new connection in its start) is held back by
    // nothing of the program's: fitted to what it carried so far, it would carry no more.
    const double rate = carriedPerSecond();
    if (rate <= 0 || !shown_)
        return;
    task_->limitUnsent(int(std::min(rate * kSystemHeldSeconds, double(StreamTransport::kMostUnsent))));
    handedLimit_ = std::max<qint64>(1, qint64(rate * kConnectionHeldSeconds));
}

void SessionSocket::sendFrame(const QByteArray& frame, double recordedAt)
{
    if (isOpen_ && task_) {
        queueFrame(frame, recordedAt);
        pump();
        return;
    }
    if (hello_ && !closedByClient_)
        kept_.append(frame, recordedAt);
}

bool SessionSocket::queueFrame(const QByteArray& frame, double recordedAt)
{
    // What waited too long makes room first, and so, when what the program holds for the link
    // is at its bound, does a stretch of the oldest that both sides still hold here, so the newest
    // goes on and the sides stay in step.
    shed();
    // The other half of a span dropped from the other side, this one's too when it was dropped
    // just now: kept, this frame would go on alone and the side's next one in its stead.
    const quint8 side = frame.isEmpty() ? 2 : quint8(frame.at(0));
    if (side <= 1 && owedSlowDrops_[side] > 0) {
        --owedSlowDrops_[side];
        droppedSlowSeconds_ += KeptAudio::duration(frame);
        return false;
    }
    if (side <= 1 && owedDrops_[side] > 0) {
        --owedDrops_[side];
        droppedFullSeconds_ += KeptAudio::duration(frame);
        return false;
    }
    if (inFlightAudio_ >= maxInFlightAudio)
        return false;
    ++inFlightAudio_;
    outbox_.push_back({.data = frame, .binary = true, .recordedAt = recordedAt, .queuedAt = uptimeNow()});
    return true;
}

void SessionSocket::pump()
{
    // A connection that has ended takes nothing more: what waits stays for clearOutbox(), which
    // keeps it for the replay. (Its completions run as it ends, before its end is told.)
    if (isOpen_ && task_ && task_->isOpen()) {
        shed();
    }
    while (isOpen_ && task_ && task_->isOpen() && !outbox_.empty()) {
        if (outbox_.front().binary) {
            // The connection's own buffer holds a frame until it has gone out, however long
            // the link takes: only a few are handed over at once.
            if (handedAudio_ >= maxHandedAudio
                || (handedAudio_ > 0 && handedLimit_ > 0 && handedBytes_ + outbox_.front().data.size() > handedLimit_))
                break;
            const QByteArray frame = std::move(outbox_.front().data);
            const bool replayed = outbox_.front().replayed;
            outbox_.pop_front();
            ++handedAudio_;
            handedBytes_ += frame.size();
            const quint64 serial = connection_;
            const double microphoneMs = quint8(frame.at(0)) == quint8(AudioChannel::you)
                ? double((frame.size() - 1) / 2) / 24.0 // samples at 24 kHz, in ms
                : 0;
            task_->sendBinary(frame, [this, serial, size = qint64(frame.size()), replayed, microphoneMs] {
                // A new connection counts afresh.
                if (serial != connection_)
                    return;
                if (replayed)
                    replayGone(true, microphoneMs);
                if (handedAudio_ > 0)
                    --handedAudio_;
                handedBytes_ = std::max<qint64>(0, handedBytes_ - size);
                if (inFlightAudio_ > 0)
                    --inFlightAudio_;
                fitToLink();
                pump();
            });
        } else {
            Outgoing text = std::move(outbox_.front());
            outbox_.pop_front();
            if (text.madeWay > 0) {
                const QString action
                    = QJsonDocument::fromJson(text.data).object().value(QStringLiteral("action")).toString();
                SystemLog::shared().write(
                    QStringLiteral("dropped %1 s of audio (both sides together) queued ahead of a %2 that is to reach the coach within %3 s: the link carries about %4 kbit/s")
                        .arg(secondsText(text.madeWay))
                        .arg(Log::outside(action.isEmpty() ? QStringLiteral("control") : action))
                        .arg(text.within.value_or(0), 0, 'f', 0)
                        .arg(qint64(speed_ * 8 / 1000)));
            }
            std::function<void()> done = std::move(text.done);
            if (text.replayed) {
                done = [this, serial = connection_] {
                    if (serial == connection_)
                        replayGone(true, 0);
                };
            }
            handText(text.held ? heldText(text.data, text.recordedAt) : text.data, text.keeping, text.recordedAt,
                     text.within, std::move(done));
        }
    }

    // The link carried all it was given: not a measure of its speed.
    if (std::none_of(outbox_.begin(), outbox_.end(), [](const Outgoing& item) { return item.binary; }))
        waited_ = false;
    // Everything has gone out: the link keeps up again, and what it could not take in time is
    // said once.
    if (outbox_.empty() && handedAudio_ == 0)
        reportDropped();
}

double SessionSocket::freshFor(double rate)
{
    const double audio = audioPerSecond();
    if (rate >= audio)
        return kFreshSeconds;
    // From an empty queue the link carries unbroken until the oldest has waited as long as it may,
    // after what the connection and the system still hold of the stretch before; meanwhile the
    // queue grows by what it cannot carry.
    if (!carriesStretches(rate))
        return kFreshSeconds;
    const double ratio = rate / audio;
    const double needed = kLeastStretch * (1 - ratio) / ratio + kSystemHeldSeconds + kConnectionHeldSeconds;
    return std::clamp(needed, kFreshSeconds, kLongestFreshSeconds);
}

bool SessionSocket::carriesStretches(double rate)
{
    // What the link carries unbroken from an empty queue until the oldest has waited the longest
    // it may: a link that stopped carrying, or nearly, gives no stretch worth the gap.
    const double audio = audioPerSecond();
    const double ratio = std::min(rate / audio, 0.99);
    return ratio * (kLongestFreshSeconds - kSystemHeldSeconds - kConnectionHeldSeconds) / (1 - ratio)
        >= kLeastStretch / 2;
}

double SessionSocket::audioPerSecond()
{
    // Both sides' audio on the wire, a second of it.
    return 2 * double(StreamTransport::wireSize(AudioFrameSink::bytesPerFrame)) * 1000 / double(AudioFrameSink::frameMs);
}

double SessionSocket::allowedAhead(const Outgoing& control, double rate, const std::optional<TcpLink::State>& link,
                                   double now) const
{
    const double within = *control.within;
    // A third of the time limit is for the audio ahead of a control the call is sending: what
    // the program holds, the connection's buffer and what the system holds unsent. The rest is
    // for what the network and the far end hold, which this computer does not see, and for the
    // coach's answer.
    const double third = rate * (control.from + within / 3 - now);
    if (!control.behindReplay && !control.replayed)
        return shown_ ? third : std::numeric_limits<double>::infinity();
    // Behind the replay (given while it waited, or kept through the drop) the link carries a
    // backlog of known size at its full speed, and what the network holds shows as in flight: all
    // that the link carries in the time left goes, but for a round trip and the coach's answer.
    // What the link carries meanwhile is the oldest, which would go either way: the cut waits until
    // the link has carried for a third of the limit, so that a speed read from a new connection's
    // first lumps of acknowledgements does not throw away what it then carries.
    const double roundTrip = link ? link->roundTrip : 0;
    const double left = std::max(0.0, control.from + within - now - roundTrip - kAnswerSeconds);
    if (!shown_) {
        // Still in its start, the connection is no slow link: only what it would not carry in
        // time even with its window doubling each round trip goes, from the widest window it has
        // had (a congestion control that measures the round trip holds it down now and then).
        qint64 widest = link ? link->window : 0;
        for (const Carried& c : carried_)
            widest = std::max(widest, c.window);
        if (widest <= 0 || roundTrip <= 0)
            return std::numeric_limits<double>::infinity();
        return double(widest) * (std::exp2(std::min(left / roundTrip, 60.0)) - 1) - double(kUnseenBytes);
    }
    if (now < control.from + within / 3)
        return std::numeric_limits<double>::infinity();
    return rate * left - double(kUnseenBytes);
}

void SessionSocket::shed()
{
    // One place decides what goes, for every reason: audio that would be older than the kept
    // window when the link could take it, audio that waited kFreshSeconds for a link that does not
    // carry all that waits within as long, and audio ahead of a control that the link will not
    // carry within the control's time limit. What goes is the oldest, the same count of frames
    // of both sides (the coach places each side's frames by their count), as one stretch.
    if (!task_)
        return;
    const double now = uptimeNow();
    const double rate = carriedPerSecond();
    const std::optional<TcpLink::State> link = task_->linkState();
    // Once audio is too old, what else the link will not carry in time for its age goes with it,
    // at the speed it carried so far (a new connection too: it carries less than the audio now).
    const bool measured = rate > 0;
    // The i-th frame of each side waiting here make the i-th span: its bytes on the wire, and
    // how many bytes of what waits ahead must go for it to leave in time.
    struct Span {
        qint64 bytes = 0;
        double need = -std::numeric_limits<double>::infinity();
        double queuedAt = 0;
    };
    std::vector<Span> spans;
    std::array<std::size_t, 2> count{};
    // On the wire, ahead of everything queued here: what the connection and the system hold.
    qint64 ahead = task_->bytesToWrite() + (link ? link->unsent : 0);
    const Outgoing* oldest = nullptr;
    bool expired = false;
    std::size_t spansToDrop = 0;
    constexpr std::size_t none = std::size_t(-1);
    std::size_t forControl = none; // the position of the control that needs the most to go
    for (std::size_t p = 0; p < outbox_.size(); ++p) {
        const Outgoing& item = outbox_[p];
        const qint64 wire = StreamTransport::wireSize(item.data.size());
        const quint8 side = item.binary && !item.data.isEmpty() ? quint8(item.data.at(0)) : 2;
        if (side <= 1) {
            const std::size_t i = count[side]++;
            if (spans.size() <= i)
                spans.push_back({.queuedAt = item.queuedAt});
            spans[i].bytes += wire;
            // Too old now, or by the time the link has carried what waits ahead of it.
            const double left = item.recordedAt + kKeptAudioSeconds - now;
            const double need = left < 0 ? std::numeric_limits<double>::infinity()
                                         : measured ? double(ahead) - rate * left
                                                    : -std::numeric_limits<double>::infinity();
            spans[i].need = std::max(spans[i].need, need);
            expired = expired || left < 0;
            oldest = oldest ? oldest : &item;
            ahead += wire;
            continue;
        }
        ahead += item.binary ? wire : 0;
        if (!item.within)
            continue;
        const double excess = double(ahead) - allowedAhead(item, rate, link, now);
        // Of the spans ahead of it (those counted so far), the fewest whose going leaves it in time.
        std::size_t k = 0;
        for (double gone = 0; k < spans.size() && gone < excess; ++k)
            gone += double(spans[k].bytes);
        if (k > spansToDrop) {
            spansToDrop = k;
            forControl = p;
        }
    }
    if (!oldest)
        return;
    bool forAge = false;
    bool forSpeed = false;
    // Once audio is too old, or what the program holds for the link is at its bound, the fewest
    // spans whose going leaves every one after them in time for its age: what will not go in time
    // goes with it, not a span at a time as each grows too old or as each new frame needs room.
    const std::size_t stretch = std::size_t(kLeastStretch / 2 * 1000 / AudioFrameSink::frameMs);
    const bool full = inFlightAudio_ >= maxInFlightAudio;
    if (expired || full) {
        std::vector<double> latest(spans.size() + 1, -std::numeric_limits<double>::infinity());
        for (std::size_t i = spans.size(); i-- > 0;)
            latest[i] = std::max(latest[i + 1], spans[i].need);
        std::size_t k = 0;
        for (double gone = 0; k < spans.size() && gone < latest[k]; ++k)
            gone += double(spans[k].bytes);
        if (full)
            k = std::max(k, stretch);
        if (k > spansToDrop) {
            spansToDrop = k;
            forControl = none;
            forAge = true;
        }
    }
    // It waited as long as it may on a link that has shown itself slow: what the link will not
    // carry within as long goes.
    const double fresh = freshFor(rate);
    const qint64 waiting = waitingAudioBytes();
    if (shown_ && now - oldest->queuedAt >= fresh && double(waiting) > rate * fresh) {
        if (rate < audioPerSecond() && carriesStretches(rate)) {
            dropAllWaiting();
            return;
        }
        // A link that carries more than the audio loses only as much of the oldest as leaves the
        // rest within the bound; one that all but stopped, what waited as long, so that the newest
        // audio waits for it to carry again.
        const bool stopped = rate < audioPerSecond();
        // What a link faster than the audio carries between two such cuts is a whole stretch,
        // however its speed reads meanwhile.
        const bool carriedAStretch = ackedBefore_ - ackedAtCut_ >= qint64(audioPerSecond() * kLeastStretch);
        if (!stopped && carriedAStretch)
            ackedAtCut_ = ackedBefore_;
        std::size_t k = 0;
        for (double gone = 0; k < spans.size() && gone < double(waiting) - rate * fresh
             && (stopped ? spans[k].queuedAt <= now - fresh : carriedAStretch);
             ++k)
            gone += double(spans[k].bytes);
        if (k > spansToDrop) {
            spansToDrop = k;
            forControl = none;
            forAge = false;
            forSpeed = true;
        }
    }
    if (spansToDrop == 0)
        return;
    // What grows too old as it waits goes as a stretch long enough that what then comes is whole
    // phrases, not slivers between drops.
    if (forAge)
        spansToDrop = std::max(spansToDrop, stretch);
    if (forControl != none) {
        std::size_t at = forControl;
        double seconds = 0;
        for (std::size_t k = 0; k < spansToDrop; ++k) {
            const Dropped dropped = dropOldestSpan(at);
            if (dropped.items == 0)
                break;
            at -= std::min(at, dropped.items);
            seconds += dropped.seconds;
        }
        outbox_[at].madeWay += seconds;
        return;
    }
    for (std::size_t k = 0; k < spansToDrop; ++k) {
        const Dropped dropped = dropOldestSpan();
        if (dropped.items == 0)
            break;
        (forSpeed ? droppedSlowSeconds_ : expired || !full ? droppedSeconds_ : droppedFullSeconds_) += dropped.seconds;
    }
}

void SessionSocket::dropAllWaiting()
{
    // All that waits goes at once, so that the link then carries a whole stretch of what comes,
    // not a sliver between each two drops, both sides alike: a side with more waiting at the old
    // end (the other's there went out already) keeps those; one with more at the new end (the
    // other's audio comes later, in bursts) costs the other as much of what comes.
    std::array<int, 2> count{};
    std::array<double, 2> oldestOf{};
    for (const Outgoing& item : outbox_) {
        const quint8 side = item.binary && !item.data.isEmpty() ? quint8(item.data.at(0)) : 2;
        if (side > 1)
            continue;
        if (count[side]++ == 0)
            oldestOf[side] = item.recordedAt;
    }
    const int more = count[0] >= count[1] ? 0 : 1;
    const int extra = count[more] - count[1 - more];
    const bool atOldEnd = extra > 0 && count[1 - more] > 0 && oldestOf[more] < oldestOf[1 - more] - 0.001;
    int kept = 0;
    for (auto it = outbox_.begin(); it != outbox_.end();) {
        const quint8 side = it->binary && !it->data.isEmpty() ? quint8(it->data.at(0)) : 2;
        if (!it->binary || it->data.isEmpty() || (atOldEnd && side == more && kept < extra && ++kept)) {
            ++it;
            continue;
        }
        droppedSlowSeconds_ += KeptAudio::duration(it->data);
        it = dropQueuedFrame(it);
    }
    if (!atOldEnd && extra > 0)
        owedSlowDrops_[1 - more] += extra;
}

std::deque<SessionSocket::Outgoing>::iterator SessionSocket::dropQueuedFrame(std::deque<Outgoing>::iterator it)
{
    if (inFlightAudio_ > 0)
        --inFlightAudio_;
    const bool replayed = it->replayed;
    it = outbox_.erase(it);
    if (replayed)
        replayGone(false, 0);
    return it;
}

qint64 SessionSocket::waitingAudioBytes() const
{
    if (!task_)
        return 0;
    // On the wire, as the link carries it.
    const std::optional<TcpLink::State> link = task_->linkState();
    qint64 bytes = task_->bytesToWrite() + (link ? link->unsent : 0);
    for (const Outgoing& item : outbox_)
        if (item.binary)
            bytes += StreamTransport::wireSize(item.data.size());
    return bytes;
}

SessionSocket::Dropped SessionSocket::dropOldestSpan(std::size_t end)
{
    // The coach places each side's frames by their count: the oldest frame of each side that
    // waits here goes, so both counts lose the same 20 ms.
    std::optional<quint8> first;
    Dropped dropped;
    std::size_t index = 0;
    for (auto it = outbox_.begin(); it != outbox_.end() && index < end;) {
        const quint8 side = it->binary && !it->data.isEmpty() ? quint8(it->data.at(0)) : 0;
        if (!it->binary || it->data.isEmpty() || first == side) {
            ++it;
            ++index;
            continue;
        }
        dropped.seconds += KeptAudio::duration(it->data);
        dropped.bytes += StreamTransport::wireSize(it->data.size());
        ++dropped.items;
        --end;
        it = dropQueuedFrame(it);
        if (first)
            return dropped;
        first = side;
    }
    // The other side has nothing waiting here (its audio comes later, in a burst): its next
    // frame goes in its stead.
    if (first && *first <= 1)
        ++owedDrops_[1 - *first];
    return dropped;
}

void SessionSocket::replayGone(bool sent, double microphoneMs)
{
    if (replayLeft_ <= 0)
        return;
    --replayLeft_;
    if (sent) {
        ++replaySent_;
        replayMicrophoneMs_ += microphoneMs;
    }
    if (replayLeft_ == 0)
        reportReplay();
}

void SessionSocket::reportReplay()
{
    if (replaySent_ > 0)
        SystemLog::shared().write(QStringLiteral("sent %1 ms of microphone audio kept through the reconnect (%2 messages)")
                                      .arg(qint64(replayMicrophoneMs_))
                                      .arg(replaySent_));
    replayLeft_ = 0;
    replaySent_ = 0;
    replayMicrophoneMs_ = 0;
}

void SessionSocket::reportDropped()
{
    if (droppedFullSeconds_ > 0)
        SystemLog::shared().write(QStringLiteral("dropped %1 s of audio (both sides alike, the oldest first) to keep what the program holds for the link within %2 frames, or the sides in step after a drop")
                                      .arg(secondsText(droppedFullSeconds_))
                                      .arg(maxInFlightAudio));
    droppedFullSeconds_ = 0;
    if (droppedSlowSeconds_ > 0)
        SystemLog::shared().write(QStringLiteral("dropped %1 s of audio (both sides alike, the oldest first, a stretch at a time) that waited %2 s for a link slower than the audio")
                                      .arg(secondsText(droppedSlowSeconds_))
                                      .arg(kFreshSeconds, 0, 'f', 0));
    droppedSlowSeconds_ = 0;
    if (droppedSeconds_ <= 0)
        return;
    SystemLog::shared().write(QStringLiteral("dropped %1 s of audio (both sides alike, the oldest first) recorded more than %2 s before the link could take it")
                                  .arg(secondsText(droppedSeconds_))
                                  .arg(kKeptAudioSeconds, 0, 'f', 0));
    droppedSeconds_ = 0;
}

void SessionSocket::clearOutbox()
{
    std::deque<Outgoing> outbox;
    outbox.swap(outbox_);
    handedAudio_ = 0;
    handedBytes_ = 0;
    inFlightAudio_ = 0;
    carried_.clear();
    // What the old link's queue owed is not the new link's to pay.
    owedDrops_ = {};
    owedSlowDrops_ = {};
    reportDropped();
    // What of the replay went before the drop; the rest is kept again.
    reportReplay();
    std::deque<Handed> handed;
    handed.swap(handedTexts_);
    for (const Handed& item : handed)
        keep(item.text, item.keeping, item.at, item.within);
    for (Outgoing& item : outbox) {
        if (item.binary) {
            // Audio the connection never took goes in the replay, as what comes while the link
            // is down (what it took may have reached the coach: each span goes once).
            if (hello_ && !closedByClient_)
                kept_.append(item.data, item.recordedAt);
            continue;
        }
        keep(item.data, item.keeping, item.recordedAt, item.within);
        // A text's completion runs in every case.
        if (item.done)
            item.done();
    }
}

void SessionSocket::sendWaitingTexts()
{
    if (!task_ || !task_->isOpen())
        return;
    std::deque<Outgoing> outbox;
    outbox.swap(outbox_);
    for (Outgoing& item : outbox)
        if (!item.binary)
            task_->sendText(item.held ? heldText(item.data, item.recordedAt) : item.data, std::move(item.done));
}

void SessionSocket::handleDrop(const QString& reason, std::optional<int> httpStatus)
{
    if (ready_)
        pauses_.restart(uptimeNow());
    kept_.advertised = false;
    kept_.trim();
    isOpen_ = false;
    ready_ = false;
    inFlightAudio_ = 0;
    detachTask();
    if (held_)
        return;
    const bool gone = httpStatus && (*httpStatus == 404 || *httpStatus == 410);
    if (closedByClient_ || gone) {
        kept_.clear();
        QString told = reason;
        if (gone)
            told = hello_ ? QStringLiteral("The Norvane service has no v2 stream (%1)").arg(*httpStatus)
                          : QStringLiteral("Session no longer exists on the server");
        notify([told](SessionSocketDelegate& d, SessionSocket& s) { d.socketDidDisconnect(s, told, std::nullopt); });
        return;
    }
    double delay = std::ldexp(0.5, std::min(attempt_, 64));
    if (hello_) {
        delay = std::min(delay, 8.0);
    } else {
        // Both ends of the 0..0.3 s jitter included.
        delay = std::min(delay, 10.0) + double(QRandomGenerator::global()->bounded(300001)) / 1.0e6;
    }
    ++attempt_;
    cancelReopen();
    const quint64 serial = ++reopenSerial_;
    reconnectWork_ = schedule(delay, [serial](SessionSocket& s) {
        if (s.reopenSerial_ == serial && s.reconnectWork_ != 0)
            s.openConnection();
    });
    notify([reason, delay](SessionSocketDelegate& d, SessionSocket& s) { d.socketDidDisconnect(s, reason, delay); });
}

void SessionSocket::detachTask()
{
    cancelTimer(requestTimer_);
    cancelTimer(readyCheck_);
    if (!task_)
        return;
    StreamTransport* task = task_;
    task_ = nullptr;
    task->cancel();
    task->deleteLater();
    clearOutbox();
}

void SessionSocket::cancelReopen()
{
    cancelTimer(reconnectWork_);
    ++reopenSerial_;
}

void SessionSocket::cancelTimer(TimerId& id)
{
    const TimerId taken = std::exchange(id, 0);
    if (taken == 0)
        return;
    std::lock_guard lock(timerMutex_);
    // Once closed, the timers are cancelled already.
    if (timers_.erase(taken) != 0)
        Scheduler::shared().cancel(taken);
}

void SessionSocket::cancelAllTimers()
{
    std::lock_guard lock(timerMutex_);
    timersClosed_ = true;
    for (TimerId id : timers_)
        Scheduler::shared().cancel(id);
    timers_.clear();
}

} // namespace lumaret
