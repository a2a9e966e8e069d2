#include "platform/audio/PulseAudioSystem.h"

#include "platform/Clock.h"
#include "platform/Shared.h"
#include "platform/audio/LiveAudioWindow.h"


#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace lumaret {

namespace {

class PulseRecordStream final : public AudioRecordStream {
public:
    PulseRecordStream(PulseContext& context, AudioRecordRequest request)
        : context_(context)
        , request_(std::move(request))
    {
        PulseContext::Lock lock(context_);
        // The main thread never waits on the server: it opens on a connection that is up now.
        const bool waits = !request_.onRefused;
        pa_context* c = waits ? context_.connected() : context_.ready();
        if (!c) {
            const int status = context_.lastError() != 0 ? context_.lastError() : PA_ERR_CONNECTIONREFUSED;
            throw AudioServerError(QStringLiteral("connect"), status, PulseContext::errorText(status));
        }
        // Another thread may replace a context that dies while we wait for the stream: keep
        // this one alive for the error we report.
        pa_context_ref(c);
        struct Release {
            pa_context* context;
            ~Release() { pa_context_unref(context); }
        } release{c};
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 24000, 1};
        stream_ = pa_stream_new(c, "Veltrana Norvane capture", &spec, nullptr);
        if (!stream_)
            fail(c);
        if (request_.sinkInput && pa_stream_set_monitor_stream(stream_, *request_.sinkInput) < 0)
            fail(c);
        pa_stream_set_state_callback(stream_, &PulseRecordStream::stateChanged, this);
        // Nothing is readable before the stream is ready, which makes the live window.
        pa_stream_set_read_callback(stream_, &PulseRecordStream::readable, this);
        if (request_.inputOnly)
            pa_stream_set_moved_callback(stream_, &PulseRecordStream::moved, this);
        pa_buffer_attr attr{};
        // The server keeps all it will for us (4 MiB, over a minute and a half): what the program
        // did not read while it stood still comes whole, counted on without a gap, and the live
        // window drops what has grown too old by the time it is read. Kept shorter, the server
        // would refuse the rest of a stall, a gap its count does not place.
        attr.maxlength = uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        attr.fragsize = 960; // 20 ms
        auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
        if (request_.sinkInput)
            flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
        const QByteArray source = request_.source.toUtf8();
        if (pa_stream_connect_record(stream_, source.isEmpty() ? nullptr : source.constData(), &attr, flags) < 0)
            fail(c);
        while (waits) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state))
                fail(c);
            context_.waitForSignal();
        }
    }

    ~PulseRecordStream() override
    {
        PulseContext::Lock lock(context_);
        close();
    }

private:
    [[noreturn]] void fail(pa_context* c)
    {
        const int status = pa_context_errno(c);
        close();
        throw AudioServerError(QStringLiteral("record"), status, PulseContext::errorText(status));
    }

    void close()
    {
        if (!stream_)
            return;
        if (turns_) {
            context_.api()->time_free(turns_);
            turns_ = nullptr;
        }
        // A question for the server's count still open would answer to a stream that is gone.
        for (pa_operation* asked : asking_) {
            if (pa_operation_get_state(asked) == PA_OPERATION_RUNNING)
                pa_operation_cancel(asked);
            pa_operation_unref(asked);
        }
        asking_.clear();
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    static void stateChanged(pa_stream* s, void* data)
    {
        auto* self = static_cast<PulseRecordStream*>(data);
        self->context_.signal();
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_READY && !self->ready_) {
            self->ready_ = true;
            const pa_sample_spec* actual = pa_stream_get_sample_spec(s);
            const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s);
            self->live_.emplace(double(pa_bytes_per_second(actual)), pa_frame_size(actual), self->request_.backlogLimit,
                                attr ? double(attr->maxlength) : 0.0);
            self->live_->onDropped = [report = self->request_.onDropped](const AudioDropped& dropped) {
                // Nothing may unwind through libpulse and its mainloop thread.
                try {
                    if (report)
                        report(dropped);
                } catch (...) {
                }
            };
            self->live_->wantsCount = [self] {
                return self->ask(pa_stream_update_timing_info(self->stream_, &PulseRecordStream::counted, self));
            };
            // The reading thread's turns: it reads nothing while the server stands still, yet runs.
            self->turns_ = pa_context_rttime_new(pa_stream_get_context(s), pa_rtclock_now() + kTurnUsec, &PulseRecordStream::turn, self);
        }
        if ((state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) || self->ended_)
            return;
        self->ended_ = true;
        const int status = pa_context_errno(pa_stream_get_context(s));
        // Nothing may unwind through libpulse and its mainloop thread.
        try {
            if (self->ready_) {
                if (self->request_.onEnded)
                    self->request_.onEnded(status);
            } else if (self->request_.onRefused) {
                self->request_.onRefused(AudioServerError(QStringLiteral("record"), status, PulseContext::errorText(status)));
            }
        } catch (...) {
        }
    }

    // Keeps a question to the server until it is answered, so that closing the stream can cancel
    // it; false when it could not be asked.
    bool ask(pa_operation* asked)
    {
        if (!asked)
            return false;
        std::erase_if(asking_, [](pa_operation* done) {
            if (pa_operation_get_state(done) == PA_OPERATION_RUNNING)
                return false;
            pa_operation_unref(done);
            return true;
        });
        asking_.push_back(asked);
        return true;
    }

    // The server moved a microphone's stream to another source (the user did, or its source went
    // and the server took the default): nothing of it is read until the server tells whether that
    // source is a sink's monitor.
    static void moved(pa_stream* s, void* data)
    {
        auto* self = static_cast<PulseRecordStream*>(data);
        if (self->ended_)
            return;
        self->holding_ = true;
        if (!self->ask(pa_context_get_source_info_by_index(pa_stream_get_context(s), pa_stream_get_device_index(s),
                                                           &PulseRecordStream::movedTo, self)))
            self->endMovedOffInput();
    }

    static void movedTo(pa_context*, const pa_source_info* info, int eol, void* data)
    {
        auto* self = static_cast<PulseRecordStream*>(data);
        if (eol > 0 || self->ended_ || !self->holding_)
            return;
        // A source the server cannot tell of went again: what the stream records now is unknown.
        if (!info) {
            self->endMovedOffInput();
            return;
        }
        // An answer about a source the stream was moved on from: the one about its source follows.
        if (info->index != pa_stream_get_device_index(self->stream_))
            return;
        if (!PulseServerState::sourceOf(*info).isInputDevice()) {
            self->endMovedOffInput();
            return;
        }
        self->holding_ = false;
        readable(self->stream_, 0, self);
    }

    // A microphone's stream on a sink's monitor would record the computer as the user: it ends
    // as a stream whose source went does, and what it recorded there is never read.
    void endMovedOffInput()
    {
        if (ended_)
            return;
        ended_ = true;
        try {
            if (request_.onEnded)
                request_.onEnded(PA_ERR_NOENTITY);
        } catch (...) {
        }
    }

    static void readable(pa_stream* s, size_t, void* data)
    {
        auto* self = static_cast<PulseRecordStream*>(data);
        if (self->holding_)
            return;
        // What waits is read in several pieces, all at one moment: each piece was recorded before
        // the ones after it.
        size_t readable = pa_stream_readable_size(s);
        while (readable != size_t(-1) && readable > 0) {
            const void* bytes = nullptr;
            size_t length = 0;
            if (pa_stream_peek(s, &bytes, &length) < 0 || length == 0)
                break;
            const size_t following = readable > length ? readable - length : 0;
            // A hole (no data) is dropped; the sink pads what goes missing.
            if (bytes && self->live_) {
                // What waited in the server while the program stalled goes on only while it is
                // still recent enough for a live call.
                self->live_->read(static_cast<const char*>(bytes), length, Clock::shared().uptime(), self->deliver(), following);
            }
            pa_stream_drop(s);
            readable = pa_stream_readable_size(s);
        }
    }

    LiveAudioWindow::Deliver deliver()
    {
        return [this](const char* piece, size_t pieceLength, double recordedAt) {
            const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
            const std::optional<AudioFormat> format = spec ? PulseServerState::formatOf(*spec) : std::nullopt;
            if (!format || !request_.onData)
                return;
            const quint64 hostTime = quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch()).count());
            const size_t frameBytes = format->bytesPerSample() * size_t(format->channels);
            const void* block = piece;
            AudioBuffer buffer = AudioBuffer::interleaved(*format, &block, pieceLength / frameBytes);
            buffer.recordedAt = recordedAt;
            // A buffer whose handling throws is lost; the stream and the mainloop go on.
            try {
                request_.onData(buffer, hostTime);
            } catch (...) {
            }
        };
    }

    // The server's count: how many bytes of the stream it had recorded, by when.
    static void counted(pa_stream* s, int success, void* data)
    {
        auto* self = static_cast<PulseRecordStream*>(data);
        if (!self->live_ || self->stream_ != s)
            return;
        const double now = Clock::shared().uptime();
        const pa_timing_info* info = success ? pa_stream_get_timing_info(s) : nullptr;
        if (!info || info->write_index_corrupt) {
            self->live_->counted(-1, 0, now, self->deliver());
            return;
        }
        // Its time is the system clock's: how long ago on the monotonic one.
        timeval wall{};
        pa_gettimeofday(&wall);
        const double ago = pa_timeval_cmp(&wall, &info->timestamp) >= 0 ? double(pa_timeval_diff(&wall, &info->timestamp)) / 1e6
                                                                      : -double(pa_timeval_diff(&wall, &info->timestamp)) / 1e6;
        // The last byte written was recorded the source's latency before.
        const double recordedAt = now - ago - double(info->source_usec) / 1e6;
        self->live_->counted(info->write_index, recordedAt, now, self->deliver());
    }

    static void turn(pa_mainloop_api*, pa_time_event* event, const timeval*, void* data)
    {
        auto* self = static_cast<PulseRecordStream*>(data);
        if (self->live_)
            self->live_->turn(Clock::shared().uptime(), self->deliver());
        // A stream that ended has no context any more: it reads nothing again.
        if (pa_context* c = pa_stream_get_context(self->stream_))
            pa_context_rttime_restart(c, event, pa_rtclock_now() + kTurnUsec);
    }

    static constexpr pa_usec_t kTurnUsec = 100 * PA_USEC_PER_MSEC;

    PulseContext& context_;
    AudioRecordRequest request_;
    pa_stream* stream_ = nullptr;
    std::optional<LiveAudioWindow> live_; // on the mainloop's thread once ready
    pa_time_event* turns_ = nullptr;
    std::vector<pa_operation*> asking_; // questions for the server's count
    bool ready_ = false;
    bool ended_ = false;
    // Moved to a source not known to be an input device: nothing more is read (the server keeps
    // it) until it is known to be one; on a sink's monitor, nothing ever is.
    bool holding_ = false;
};

} // namespace

PulseAudioSystem::PulseAudioSystem()
{
    state_.onChange = [this](const AudioChange& change) { dispatch(change); };
    context_.onEvent = [this](pa_context* context, int type, quint32 index) { state_.event(context, type, index); };
    context_.onReady = [this](pa_context* context) { state_.connected(context); };
    context_.onLost = [this](int status) { state_.lost(status); };
    // What the server holds is read once connected and kept current from then on, so the
    // connection is kept: a server that goes away is connected again once it is back.
    context_.keepConnected(true);
    context_.connectSoon();
}

PulseAudioSystem::~PulseAudioSystem() = default;

PulseAudioSystem& PulseAudioSystem::instance()
{
    static PulseAudioSystem system;
    return system;
}

void PulseAudioSystem::dispatch(const AudioChange& change)
{
    std::lock_guard guard(subscribersLock_);
    for (auto& [id, callback] : subscribers_) {
        // One subscriber's failure neither reaches libpulse nor keeps the others from hearing.
        try {
            callback(change);
        } catch (...) {
        }
    }
}

quint64 PulseAudioSystem::subscribe(std::function<void(const AudioChange&)> onChange)
{
    std::lock_guard guard(subscribersLock_);
    const quint64 id = nextSubscriber_++;
    subscribers_.emplace(id, std::move(onChange));
    return id;
}

void PulseAudioSystem::unsubscribe(quint64 id)
{
    std::lock_guard guard(subscribersLock_);
    subscribers_.erase(id);
}

AudioServerInfo PulseAudioSystem::serverInfo()
{
    return state_.serverInfo();
}

std::vector<AudioSinkInfo> PulseAudioSystem::sinks()
{
    return state_.sinks();
}

std::vector<AudioSourceInfo> PulseAudioSystem::sources()
{
    return state_.sources();
}

std::vector<AudioStreamInfo> PulseAudioSystem::sinkInputs()
{
    return state_.sinkInputs();
}

std::vector<AudioStreamInfo> PulseAudioSystem::sourceOutputs()
{
    return state_.sourceOutputs();
}

std::unique_ptr<AudioRecordStream> PulseAudioSystem::record(AudioRecordRequest request)
{
    return std::make_unique<PulseRecordStream>(context_, std::move(request));
}

namespace {
// Until the entry point installs the sound server, there is none: every read fails.
class NoAudioSystem final : public AudioSystem {
public:
    [[noreturn]] static void none() { throw AudioServerError(QStringLiteral("connect"), PA_ERR_CONNECTIONREFUSED, PulseContext::errorText(PA_ERR_CONNECTIONREFUSED)); }
    AudioServerInfo serverInfo() override { none(); }
    std::vector<AudioSinkInfo> sinks() override { none(); }
    std::vector<AudioSourceInfo> sources() override { none(); }
    std::vector<AudioStreamInfo> sinkInputs() override { none(); }
    std::vector<AudioStreamInfo> sourceOutputs() override { none(); }
    quint64 subscribe(std::function<void(const AudioChange&)>) override { return 0; }
    void unsubscribe(quint64) override { }
    std::unique_ptr<AudioRecordStream> record(AudioRecordRequest) override { none(); }
};
} // namespace

std::optional<AudioSourceInfo> AudioSystem::defaultInput()
{
    const QString name = serverInfo().defaultSourceName;
    if (!name.isEmpty())
        for (AudioSourceInfo& source : sources())
            if (source.name == name && source.isInputDevice())
                return std::move(source);
    return std::nullopt;
}

AudioSystem& AudioSystem::shared()
{
    if (auto* s = SharedSlot<AudioSystem>::get())
        return *s;
    static NoAudioSystem none;
    return none;
}

AudioSystem* AudioSystem::setShared(AudioSystem* system)
{
    return SharedSlot<AudioSystem>::set(system);
}

} // namespace lumaret
