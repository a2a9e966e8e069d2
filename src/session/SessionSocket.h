#pragma once

#include "foundation/LiveMessages.h"
#include "platform/Scheduler.h"
#include "platform/TcpLink.h"
#include "session/KeptAudio.h"
#include "session/PauseTime.h"
#include "session/SessionSocketDelegate.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

class QObject;

namespace lumaret {

class SerialQueue;
class StreamTransport;
class ThreadQueue;

// The WebSocket client of the live stream to the coach service. It turns every message it
// receives into a ServerMessage for its delegate, notices every loss of the link, and reopens
// by itself with a back-off.
//
// With a hello (a backend call): after each WebSocket open it sends the hello with
// "kept_audio_ms" and "paused_ms" added, and the link counts as open only at "session.ready".
// Meanwhile audio and a few kinds of messages are kept and, when the service takes them,
// replayed in order after "session.ready", through the queue as live audio goes. Without a hello (a local session) the link is open as
// soon as the WebSocket is; nothing is kept.
//
// All state lives on the socket's own queue; the public operations only hand work to it and
// may be called from any thread. Make it with create(), set the delegate, then connect().
class SessionSocket : public std::enable_shared_from_this<SessionSocket> {
public:
    // Frames sent and not yet gone out to the network, both channels together: room for the
    // whole kept window of both sides and a second more, which is what a capture may hand over at
    // once after a stall (older audio is dropped as too old anyway). When full, the oldest queued
    // frame of each side makes room for the new one.
    static constexpr int maxInFlightAudio = 2 * int((kKeptAudioSeconds + 1) * 50);
    // Of those, how many are handed to the connection at once; the rest wait on the socket's
    // queue, where a frame that grows too old while the link takes nothing is dropped.
    static constexpr int maxHandedAudio = 8;
    // How long audio waits on the socket's queue for a link slower than the audio: the oldest
    // that waited this long goes, both sides alike, unless the link, at the speed it was measured
    // to carry, takes all that waits within as long (a stall's backlog on a fast link). So what a
    // slow link carries is at most about this old, as with 400 frames of both sides waiting.
    static constexpr double kFreshSeconds = 4;
    // What a slow link cannot carry goes as a whole stretch, all that waits at once, so that what
    // it then carries unbroken lasts at least this long (both sides): whole phrases, not slivers.
    // On a link so slow that kFreshSeconds leaves less, audio may wait longer, up to
    // kLongestFreshSeconds.
    static constexpr double kLeastStretch = 1.2;
    static constexpr double kLongestFreshSeconds = 8;
    // A new connection shows its speed once it has carried this long while audio waited to go,
    // beyond the round trip in which nothing it waited with can be acknowledged yet; until then
    // it is not a slow link, and nothing is dropped for it.
    static constexpr double kShownSeconds = 0.5;
    // A connection that the system says is still in its start, and whose window grew this much
    // within the last round trip and reading, is still speeding up (TCP's start doubles it each
    // round trip): it has not shown its speed yet.
    static constexpr double kSpeedingUp = 1.25;
    // What the far end and the network may hold of what the link carried that this computer does
    // not see as in flight (the other end's receive buffers): counted ahead of a control that
    // waits behind the replay.
    static constexpr qint64 kUnseenBytes = 64 * 1024;
    // Kept free of a control's time limit, besides a round trip, for the coach's answer.
    static constexpr double kAnswerSeconds = 0.25;
    static constexpr double kReadyTimeout = 15;
    static constexpr double kRequestTimeout = 10;
    // How far back what the link carried counts for its speed.
    static constexpr double kCarriedWindow = 4;
    // What the system may hold unsent and the connection's own buffer may hold, each in seconds of
    // what the link carries: together half a second, half of a third of a control's shortest time
    // limit (3 s), at any speed down to where a frame or the system's least bound takes longer.
    // What is in flight is the network's: it is not bounded here.
    static constexpr double kSystemHeldSeconds = 0.25;
    static constexpr double kConnectionHeldSeconds = 0.25;
    // How often the link's speed is read and the bounds fitted to it.
    static constexpr double kFitPeriod = 0.25;
    // "error" codes before "session.ready" after which the socket stops reopening until it is
    // given a new hello.
    static const QSet<QString> handshakeErrors;

    // `hello` is the hello message's JSON text (absent for a local session). Opens nothing.
    static std::shared_ptr<SessionSocket> create(QUrl url, std::optional<QByteArray> hello);
    ~SessionSocket();
    SessionSocket(const SessionSocket&) = delete;
    SessionSocket& operator=(const SessionSocket&) = delete;

    void setDelegate(std::weak_ptr<SessionSocketDelegate> delegate);
    const QUrl& url() const { return url_; }

    void connect();
    // After a new write grant: reopens with the new hello, back-off and hold cleared.
    void reconnect(QByteArray hello);
    // Sends, keeps or drops the message; `completion` then runs on the main thread in every
    // case (for a sent message once its bytes have left). `within` is a control's time limit,
    // counted from the send, or for a control kept while the link was down from the link's
    // return: it waits behind no more queued audio, the system's send buffer included, than the
    // link carries in a third of it (the oldest goes, said in the log once the control went);
    // the rest is for what the network holds and for the coach's answer. Behind the replay of
    // what was kept, which the link carries at its full speed, what the link carries in the time
    // left, a round trip and the coach's answer kept free, less what the far end may hold. A link
    // that has not shown its speed yet drops nothing for it until it has.
    void send(const ClientMessage& message, std::function<void()> completion = {},
              std::optional<double> within = std::nullopt);
    // One audio frame (channel byte first): sent, kept or dropped. `recordedAt` is when its
    // audio was recorded (Clock::uptime seconds; absent: now). A frame recorded more than
    // kKeptAudioSeconds before the link can take it is dropped, and on a link slower than the
    // audio what waited kFreshSeconds: a live call wants the newest.
    void sendAudio(const QByteArray& frame, std::optional<double> recordedAt = std::nullopt);
    // Final: nothing reopens, sends are dropped, and no delegate notice arrives any more. The
    // socket's timers are cancelled here, on the caller's thread: close it before its scheduler
    // goes.
    void close();

    // The socket's own queue: work handed to it runs after everything handed over before.
    SerialQueue& queue();
    // How long audio may wait on the queue, on a link that carries `rate` bytes a second, before
    // all that waits goes as a whole stretch.
    static double freshFor(double rate);
    // Whether a link of `rate` bytes a second carries stretches worth dropping whole ones for.
    static bool carriesStretches(double rate);

private:
    enum class Keeping { never, pause, resume, text };

    SessionSocket(QUrl url, std::optional<QByteArray> hello);

    void enqueue(std::function<void(SessionSocket&)> work);
    TimerId schedule(double seconds, std::function<void(SessionSocket&)> work);
    void notify(std::function<void(SessionSocketDelegate&, SessionSocket&)> notice);
    std::shared_ptr<SessionSocketDelegate> delegate() const;

    // On the queue.
    void openConnection();
    void webSocketOpened();
    void received(const QByteArray& bytes);
    void handshake(const ServerMessage& message, const QByteArray& bytes);
    void replay(bool taken);
    void sendText(const QByteArray& text, Keeping keeping, double at, std::function<void()> completion,
                  std::optional<double> within);
    // Hands a text to the connection; a keepable one is kept for the replay (with its time
    // limit) if the connection ends before its bytes have left.
    void handText(const QByteArray& text, Keeping keeping, double at, std::optional<double> within,
                  std::function<void()> done);
    // One item of the replay went (`sent`) or was dropped; the replay's line is written once
    // all of it has.
    void replayGone(bool sent, double microphoneMs);
    void reportReplay();
    // Bytes a second the link carries: what the other end acknowledged lately while something
    // waited to go. A link that had nothing to carry (paused, idle) keeps the speed it showed,
    // raised to what it carried meanwhile; 0 while it has shown nothing.
    double carriedPerSecond();
    // Reads what the other end has acknowledged since the last reading; false when no time
    // passed since it.
    bool sampleLink();
    // Fits what the system and the connection may hold to the link's speed, now and then.
    void fitToLink();
    void sendFrame(const QByteArray& frame, double recordedAt);
    // Puts a frame at the end of the queue, within its bound; pump() hands it on. False when it
    // went instead (what made room may have gone too).
    bool queueFrame(const QByteArray& frame, double recordedAt);
    // Hands what waits to the connection, in order, as far as it takes audio.
    void pump();
    // Drops what will not go in time, for whatever reason, as one stretch from the oldest, both
    // sides alike: audio that would be recorded more than kKeptAudioSeconds before the link takes
    // it, audio that waited kFreshSeconds for a link that does not carry all that waits within as
    // long, and audio ahead of a control with a time limit that the link does not carry within it.
    void shed();
    // Bytes of audio ahead of `control` that the link carries within its time limit.
    struct Outgoing;
    double allowedAhead(const Outgoing& control, double rate, const std::optional<TcpLink::State>& link,
                        double now) const;
    // All the audio that waits goes, as on a link slower than the audio that it waited for.
    void dropAllWaiting();
    // Both sides' audio on the wire, bytes a second.
    static double audioPerSecond();
    // Bytes on their way on this computer, on the wire: the audio queued here, what the
    // connection holds and what the system holds unsent.
    qint64 waitingAudioBytes() const;
    // Drops the oldest queued frame of each side, of those ahead of the item at `end` (all when
    // past the end): their seconds, bytes on the wire and how many items went.
    struct Dropped {
        double seconds = 0;
        qint64 bytes = 0;
        std::size_t items = 0;
    };
    Dropped dropOldestSpan(std::size_t end = std::size_t(-1));
    void reportDropped();
    // What still waits is kept for the replay, as when sent with the link down: keepable texts,
    // and the audio the connection had not taken (within the kept window).
    void clearOutbox();
    // Hands the texts that wait to the connection, ahead of its close frame; the audio goes.
    void sendWaitingTexts();
    // A text that cannot go now: kept (when it may be) for the replay.
    void keep(const QByteArray& text, Keeping keeping, double at, std::optional<double> within);
    void handleDrop(const QString& reason, std::optional<int> httpStatus);
    void detachTask();
    void cancelReopen();
    void cancelTimer(TimerId& id);
    // Cancels every pending timer on the calling thread; none is made afterwards.
    void cancelAllTimers();
    void shutDownOnQueue();

    const QUrl url_;
    std::shared_ptr<ThreadQueue> queue_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<SessionSocketDelegate> delegate_;
    std::atomic<bool> closeRequested_{false};
    // The socket's pending timers. They are made and cancelled on the queue while the socket is
    // open; close() cancels them on the owner's thread, so a closed socket, whichever thread lets
    // it go last, never reaches the scheduler again.
    std::mutex timerMutex_;
    bool timersClosed_ = false;
    std::set<TimerId> timers_;

    // Only on the queue from here on.
    std::optional<QByteArray> hello_;
    QObject* home_ = nullptr; // parent of the connections, on the queue's thread
    StreamTransport* task_ = nullptr;
    quint64 connection_ = 0; // serial of the current (or last) connection
    bool isOpen_ = false;
    bool closedByClient_ = false;
    int attempt_ = 0;
    int inFlightAudio_ = 0;
    int handedAudio_ = 0;
    qint64 handedBytes_ = 0;
    qint64 handedLimit_ = 0; // bytes of audio the connection may hold (0: maxHandedAudio frames only)
    double fittedAt_ = 0;
    // Messages waiting for the connection to take audio again; a text waits behind the audio
    // sent before it.
    struct Outgoing {
        QByteArray data;
        bool binary = false;
        double recordedAt = 0; // audio: when recorded; a text: when sent
        std::function<void()> done = {};
        Keeping keeping = Keeping::never;
        double queuedAt = 0;
        // A control kept through a drop: it gains "held_ms" as it goes.
        bool held = false;
        // A control's time limit, counted from `from`, and the audio dropped ahead of it so far.
        std::optional<double> within = std::nullopt;
        double from = 0;
        double madeWay = 0;
        bool replayed = false; // part of the replay of what was kept
        bool behindReplay = false; // a control given while the replay waited
    };
    std::deque<Outgoing> outbox_;
    // Takes a queued frame out of the queue as dropped; the item after it.
    std::deque<Outgoing>::iterator dropQueuedFrame(std::deque<Outgoing>::iterator it);
    // Keepable texts handed to the connection whose bytes have not left yet, in order.
    struct Handed {
        quint64 id;
        QByteArray text;
        Keeping keeping;
        double at;
        std::optional<double> within = std::nullopt;
    };
    std::deque<Handed> handedTexts_;
    quint64 handedSerial_ = 0;
    // When the connection opened; what its other end acknowledged in each stretch of the last
    // kCarriedWindow seconds, and whether audio waited to go all through it.
    double openedAt_ = 0;
    struct Carried {
        double end = 0;
        double seconds = 0;
        qint64 bytes = 0;
        bool waited = false;
        qint64 window = 0; // the congestion window at the reading's end
        bool startingUp = false;
        double roundTrip = 0;
    };
    std::deque<Carried> carried_;
    double sampledAt_ = 0;
    qint64 ackedBefore_ = 0;
    qint64 ackedAtCut_ = 0; // what the other end had acknowledged when audio last went for a slow link
    bool waited_ = false; // audio has waited to go since the last reading
    double speed_ = 0; // the link's speed as last shown
    double speedBefore_ = 0; // as shown before audio waited again after an idle spell
    bool shown_ = false; // the connection has shown its speed
    bool carriedAny_ = false; // the connection has carried anything
    // The replay: its items not yet gone, and what of it went.
    int replayLeft_ = 0;
    int replaySent_ = 0;
    double replayMicrophoneMs_ = 0;
    double droppedSeconds_ = 0; // of audio too old when the link could take it, not yet said
    double droppedFullSeconds_ = 0; // of audio dropped to keep within maxInFlightAudio, not yet said
    double droppedSlowSeconds_ = 0; // of audio that waited kFreshSeconds for a slow link, not yet said
    // Frames of each side to drop as they come: the other halves of spans dropped from the other
    // side while this side had nothing waiting.
    std::array<int, 2> owedDrops_{};
    // The same for a stretch dropped for a slow link.
    std::array<int, 2> owedSlowDrops_{};
    TimerId reconnectWork_ = 0;
    quint64 reopenSerial_ = 0;
    TimerId requestTimer_ = 0;
    TimerId readyCheck_ = 0;
    bool ready_ = false;
    bool held_ = false;
    KeptAudio kept_;
    PauseTime pauses_;
};

} // namespace lumaret
