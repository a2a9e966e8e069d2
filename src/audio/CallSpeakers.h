#pragma once

// Who is on the call and who is speaking, read from the meeting app's own window and reported
// to the coach service as "speakers" and "speakers.status" messages.

#include "foundation/CallPageLine.h"
#include "foundation/LiveMessages.h"
#include "platform/Scheduler.h"

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lumaret {

class SerialQueue;

struct SpeakerSnapshot {
    std::vector<QString> present;   // display names on the call, the user left out
    std::vector<QString> speaking;  // display names of who is speaking
    SpeakerMark mark = SpeakerMark::now;
    bool partial = false;           // the whole roster has not been seen yet
    bool operator==(const SpeakerSnapshot&) const = default;
};

// One reading's outcome.
class SpeakerReading {
public:
    enum class Kind { seen, unavailable, failed };

    static SpeakerReading seen(SpeakerSnapshot snapshot) { return {Kind::seen, std::move(snapshot), SpeakerState::ok}; }
    static SpeakerReading unavailable(SpeakerState state) { return {Kind::unavailable, {}, state}; }
    static SpeakerReading failed() { return {Kind::failed, {}, SpeakerState::failed}; }

    Kind kind() const { return kind_; }
    // Meaningful for `seen` only.
    const SpeakerSnapshot& snapshot() const { return snapshot_; }
    // Meaningful for `unavailable` only.
    SpeakerState state() const { return state_; }
    bool operator==(const SpeakerReading&) const = default;

private:
    SpeakerReading(Kind kind, SpeakerSnapshot snapshot, SpeakerState state)
        : kind_(kind), snapshot_(std::move(snapshot)), state_(state) { }
    Kind kind_;
    SpeakerSnapshot snapshot_;
    SpeakerState state_;
};

using ReaderSettings = std::map<QString, QString>;

// A reader of one kind of meeting app. `read()` and `reads()` run on the speakers queue;
// `configure` and `ownNames` on the main thread, so a reader guards what they change.
class SpeakerReader {
public:
    virtual ~SpeakerReader() = default;
    // "meet", "zoom", "teams", "safari" or "other": keys the settings, names the messages.
    virtual QString app() const = 0;
    virtual SpeakerReading read() = 0;
    virtual void configure(const ReaderSettings& settings) = 0;
    virtual void ownNames(const std::vector<QString>& names) = 0;
    // What the reader is doing, for the log.
    virtual std::optional<QString> reads() const = 0;
};

// Readers of apps that cannot be read: every reading says so.
class NoReader : public SpeakerReader {
public:
    explicit NoReader(QString app) : app_(std::move(app)) { }
    QString app() const override { return app_; }
    SpeakerReading read() override { return SpeakerReading::unavailable(SpeakerState::unsupportedApp); }
    void configure(const ReaderSettings&) override { }
    void ownNames(const std::vector<QString>&) override { }
    std::optional<QString> reads() const override { return std::nullopt; }

private:
    QString app_;
};

class ZoomReader final : public NoReader {
public:
    ZoomReader() : NoReader(QStringLiteral("zoom")) { }
};

// The memory of one run that keeps the messages few: a status only on change, a snapshot only
// when it differs from the last one sent.
struct SpeakerTrack {
    QString app;
    int maxFailures = 20;
    std::optional<SpeakerState> state;
    std::optional<SpeakerSnapshot> shown;  // last snapshot sent while the state is ok
    int failures = 0;                      // failed readings in a row
    bool done = false;

    std::vector<ClientMessage> take(const SpeakerReading& reading, bool permitted);
    // The messages that restate the current status and snapshot.
    std::vector<ClientMessage> whole() const;

private:
    std::optional<ClientMessage> status(SpeakerState next);
    ClientMessage speakers(const SpeakerSnapshot& snapshot) const;
};

// Runs speaker reading for one call at a time: picks the reader for the captured app, polls it
// on its own queue and turns the readings into live-stream messages. Main thread only.
class CallSpeakers {
public:
    using Send = std::function<void(const ClientMessage&)>;
    using ReaderMaker = std::function<std::shared_ptr<SpeakerReader>(const QString& bundleId)>;
    using Settings = std::map<QString, ReaderSettings>;

    // Empty closures take the defaults: `readerFor`, the speaker-names setting together with
    // accessibility, `Log::write`. `queue` defaults to the speakers thread.
    explicit CallSpeakers(Send send, ReaderMaker makeReader = {}, std::function<bool()> permitted = {},
                          double interval = 0.25, std::function<void(const QString&)> log = {},
                          std::shared_ptr<SerialQueue> queue = {});
    ~CallSpeakers();
    CallSpeakers(const CallSpeakers&) = delete;
    CallSpeakers& operator=(const CallSpeakers&) = delete;

    void start(const QString& bundleId);
    void stop();
    // Reader settings by reader key, merged whole entry by whole entry.
    void configure(const Settings& settings);
    // The live-stream socket (re)opened: restate status and snapshot.
    void connected();
    void setOwnNames(std::vector<QString> names);
    const std::vector<QString>& ownNames() const { return ownNames_; }

    // The reader for a bundle identifier, by exact comparison.
    static std::shared_ptr<SpeakerReader> readerFor(const QString& bundleId);
    // Whether reading is allowed now (any thread): the setting is on and accessibility enabled.
    static bool defaultPermitted();

    const std::optional<SpeakerTrack>& track() const { return track_; }
    const std::shared_ptr<SpeakerReader>& reader() const { return reader_; }
    const Settings& settings() const { return settings_; }
    const std::vector<double>& lookMs() const { return lookMs_; }
    int generation() const { return generation_; }
    bool isPolling() const { return run_ != nullptr; }

private:
    struct Run;
    struct Result;
    struct Alive {
        CallSpeakers* owner;
    };
    void takeResult(const Result& result);
    void cancelRun();

    Send send_;
    ReaderMaker makeReader_;
    std::function<bool()> permitted_;
    double interval_;
    std::function<void(const QString&)> log_;
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Run> run_;  // the polling of the current run while it reads
    std::optional<SpeakerTrack> track_;
    int generation_ = 0;
    std::shared_ptr<SpeakerReader> reader_;
    Settings settings_;
    std::vector<QString> ownNames_;
    std::vector<double> lookMs_;
    std::optional<QString> logged_;
    std::shared_ptr<Alive> alive_;
};

// Whether the main window suggests turning speaker names on next to a call's transcript.
namespace SpeakerNames {
enum class State { on, notAllowedYet, off };
bool hint(const std::vector<CallPageLine>& lines, State state);
} // namespace SpeakerNames

} // namespace lumaret
