#include "platform/audio/PulseAudioSystem.h"

#include "platform/Clock.h"
#include "platform/Shared.h"
#include "platform/audio/AudioInventory.h"
#include "platform/audio/LiveAudioWindow.h"

#include <QCoreApplication>

#include <pulse/pulseaudio.h>

#include <chrono>
#include <unistd.h>

namespace lumaret {

namespace {

QString prop(const pa_proplist* props, const char* key)
{
    const char* value = props ? pa_proplist_gets(props, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

std::optional<AudioFormat> formatOf(const pa_sample_spec& spec)
{
    AudioFormat format;
    switch (spec.format) {
    case PA_SAMPLE_S16NE: format.sampleFormat = SampleFormat::int16; break;
    case PA_SAMPLE_S32NE: format.sampleFormat = SampleFormat::int32; break;
    case PA_SAMPLE_FLOAT32NE: format.sampleFormat = SampleFormat::float32; break;
    default: return std::nullopt;
    }
    format.sampleRate = spec.rate;
    format.channels = spec.channels;
    format.interleaved = true;
    return format;
}

AudioFormat formatOrEmpty(const pa_sample_spec& spec)
{
    if (auto f = formatOf(spec))
        return *f;
    AudioFormat f;
    f.sampleRate = spec.rate;
    f.channels = spec.channels;
    return f;
}

AudioStreamInfo streamOf(quint32 index, quint32 device, const pa_proplist* props, bool corked)
{
    AudioStreamInfo s;
    s.index = index;
    s.device = device;
    s.pid = prop(props, PA_PROP_APPLICATION_PROCESS_ID).toInt();
    s.binary = prop(props, PA_PROP_APPLICATION_PROCESS_BINARY);
    s.applicationId = prop(props, PA_PROP_APPLICATION_ID);
    s.applicationName = prop(props, PA_PROP_APPLICATION_NAME);
    s.bundleId = bundleIdForStream(s.binary, s.applicationId, s.applicationName);
    s.corked = corked;
    return s;
}

bool isOwn(const AudioStreamInfo& stream)
{
    return stream.pid == qint32(::getpid());
}

// Collects a list reply: the callback's item pointer, or the end of the list.
template <class Info, class Item>
struct ListRead {
    PulseContext* context;
    std::vector<Item> items;
    std::function<std::optional<Item>(const Info*)> convert;
    bool failed = false;
};

template <class Info, class Item>
void listCallback(pa_context*, const Info* info, int eol, void* data)
{
    auto* read = static_cast<ListRead<Info, Item>*>(data);
    if (eol < 0)
        read->failed = true;
    if (eol != 0) {
        read->context->signal();
        return;
    }
    // Nothing may unwind through libpulse: an item that cannot be kept fails the read.
    try {
        if (info)
            if (auto item = read->convert(info))
                read->items.push_back(std::move(*item));
    } catch (...) {
        read->failed = true;
    }
}

template <class Info, class Item, class Start>
std::vector<Item> readList(PulseContext& context, const char* operation, Start start,
                           std::function<std::optional<Item>(const Info*)> convert)
{
    PulseContext::Lock lock(context);
    pa_context* c = context.connected();
    ListRead<Info, Item> read{&context, {}, std::move(convert)};
    pa_operation* op = start(c, &listCallback<Info, Item>, &read);
    if (!op)
        throw AudioServerError(QString::fromLatin1(operation), context.lastError(), PulseContext::errorText(context.lastError()));
    context.wait(op);
    if (read.failed)
        throw AudioServerError(QString::fromLatin1(operation), context.lastError(), PulseContext::errorText(context.lastError()));
    return std::move(read.items);
}

class PulseRecordStream final : public AudioRecordStream {
public:
    PulseRecordStream(PulseContext& context, AudioRecordRequest request)
        : context_(context)
        , request_(std::move(request))
    {
        PulseContext::Lock lock(context_);
        pa_context* c = context_.connected();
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
        pa_buffer_attr attr{};
        // The server keeps no more for us than a live call can use after a stall (its default
        // is 4 MiB, over a minute and a half); what it keeps is its oldest, and the live window
        // drops what has grown too old by the time it is read.
        attr.maxlength = uint32_t(pa_usec_to_bytes(pa_usec_t(kKeptAudioSeconds * PA_USEC_PER_SEC), &spec));
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        attr.fragsize = 960; // 20 ms
        auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
        if (request_.sinkInput)
            flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
        const QByteArray source = request_.source.toUtf8();
        if (pa_stream_connect_record(stream_, source.isEmpty() ? nullptr : source.constData(), &attr, flags) < 0)
            fail(c);
        while (true) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state))
                fail(c);
            context_.waitForSignal();
        }
        const pa_sample_spec* actual = pa_stream_get_sample_spec(stream_);
        live_.emplace(double(pa_bytes_per_second(actual)), pa_frame_size(actual), request_.backlogLimit);
        live_->onDropped = [report = request_.onDropped](double seconds) {
            // Nothing may unwind through libpulse and its mainloop thread.
            try {
                if (report)
                    report(seconds);
            } catch (...) {
            }
        };
        pa_stream_set_read_callback(stream_, &PulseRecordStream::readable, this);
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
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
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
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && self->ready_ && !self->ended_) {
            self->ended_ = true;
            if (self->request_.onEnded) {
                // Nothing may unwind through libpulse and its mainloop thread.
                try {
                    self->request_.onEnded(pa_context_errno(pa_stream_get_context(s)));
                } catch (...) {
                }
            }
        }
        if (state == PA_STREAM_READY)
            self->ready_ = true;
    }

    static void readable(pa_stream* s, size_t, void* data)
    {
        auto* self = static_cast<PulseRecordStream*>(data);
        const pa_sample_spec* spec = pa_stream_get_sample_spec(s);
        const std::optional<AudioFormat> format = spec ? formatOf(*spec) : std::nullopt;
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
            if (bytes && format && self->request_.onData && self->live_) {
                const quint64 hostTime = quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     std::chrono::steady_clock::now().time_since_epoch()).count());
                const size_t frameBytes = format->bytesPerSample() * size_t(format->channels);
                // What waited in the server while the program stalled goes on only while it is
                // still recent enough for a live call.
                self->live_->read(static_cast<const char*>(bytes), length, Clock::shared().uptime(),
                                  [&](const char* piece, size_t pieceLength, double recordedAt) {
                                      const void* block = piece;
                                      AudioBuffer buffer = AudioBuffer::interleaved(*format, &block, pieceLength / frameBytes);
                                      buffer.recordedAt = recordedAt;
                                      // A buffer whose handling throws is lost; the stream and the mainloop go on.
                                      try {
                                          self->request_.onData(buffer, hostTime);
                                      } catch (...) {
                                      }
                                  },
                                  following);
            }
            pa_stream_drop(s);
            readable = pa_stream_readable_size(s);
        }
    }

    PulseContext& context_;
    AudioRecordRequest request_;
    pa_stream* stream_ = nullptr;
    std::optional<LiveAudioWindow> live_; // on the mainloop's thread once ready
    bool ready_ = false;
    bool ended_ = false;
};

} // namespace

PulseAudioSystem::PulseAudioSystem()
{
    context_.onEvent = [this](int type, quint32 index) { dispatch(type, index); };
}

PulseAudioSystem::~PulseAudioSystem() = default;

PulseAudioSystem& PulseAudioSystem::instance()
{
    static PulseAudioSystem system;
    return system;
}

void PulseAudioSystem::dispatch(int type, quint32 index)
{
    AudioChange change;
    change.index = index;
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_SINK: change.facility = AudioFacility::sink; break;
    case PA_SUBSCRIPTION_EVENT_SOURCE: change.facility = AudioFacility::source; break;
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT: change.facility = AudioFacility::sinkInput; break;
    case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT: change.facility = AudioFacility::sourceOutput; break;
    case PA_SUBSCRIPTION_EVENT_SERVER: change.facility = AudioFacility::server; break;
    default: return;
    }
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
    case PA_SUBSCRIPTION_EVENT_NEW: change.kind = AudioChangeKind::added; break;
    case PA_SUBSCRIPTION_EVENT_REMOVE: change.kind = AudioChangeKind::removed; break;
    default: change.kind = AudioChangeKind::changed; break;
    }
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
    quint64 id;
    {
        std::lock_guard guard(subscribersLock_);
        id = nextSubscriber_++;
        subscribers_.emplace(id, std::move(onChange));
        context_.keepConnected(true);
    }
    // Events flow once connected; a server that is not there yet, or that goes away, is
    // connected again by the audio thread, and the listeners hear a server change then.
    try {
        PulseContext::Lock lock(context_);
        context_.connected();
    } catch (const AudioServerError&) {
    }
    return id;
}

void PulseAudioSystem::unsubscribe(quint64 id)
{
    std::lock_guard guard(subscribersLock_);
    subscribers_.erase(id);
    context_.keepConnected(!subscribers_.empty());
}

AudioServerInfo PulseAudioSystem::serverInfo()
{
    PulseContext::Lock lock(context_);
    pa_context* c = context_.connected();
    struct Read {
        PulseContext* context;
        AudioServerInfo info;
        bool done = false;
    } read{&context_, {}};
    pa_operation* op = pa_context_get_server_info(c, [](pa_context*, const pa_server_info* info, void* data) {
        auto* r = static_cast<Read*>(data);
        if (info) {
            try {
                r->info.defaultSinkName = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
                r->info.defaultSourceName = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
                r->done = true;
            } catch (...) {
            }
        }
        r->context->signal();
    }, &read);
    if (!op)
        throw AudioServerError(QStringLiteral("server info"), context_.lastError(), PulseContext::errorText(context_.lastError()));
    context_.wait(op);
    if (!read.done)
        throw AudioServerError(QStringLiteral("server info"), context_.lastError(), PulseContext::errorText(context_.lastError()));
    return read.info;
}

std::vector<AudioSinkInfo> PulseAudioSystem::sinks()
{
    return readList<pa_sink_info, AudioSinkInfo>(context_, "sink list", pa_context_get_sink_info_list,
        [](const pa_sink_info* i) -> std::optional<AudioSinkInfo> {
            AudioSinkInfo s;
            s.index = i->index;
            s.name = QString::fromUtf8(i->name);
            s.monitorSourceName = QString::fromUtf8(i->monitor_source_name ? i->monitor_source_name : "");
            s.isHardware = (i->flags & PA_SINK_HARDWARE) != 0;
            s.format = formatOrEmpty(i->sample_spec);
            return s;
        });
}

std::vector<AudioSourceInfo> PulseAudioSystem::sources()
{
    return readList<pa_source_info, AudioSourceInfo>(context_, "source list", pa_context_get_source_info_list,
        [](const pa_source_info* i) -> std::optional<AudioSourceInfo> {
            AudioSourceInfo s;
            s.index = i->index;
            s.name = QString::fromUtf8(i->name);
            if (i->monitor_of_sink != PA_INVALID_INDEX)
                s.monitorOfSink = i->monitor_of_sink;
            s.format = formatOrEmpty(i->sample_spec);
            return s;
        });
}

std::vector<AudioStreamInfo> PulseAudioSystem::sinkInputs()
{
    return readList<pa_sink_input_info, AudioStreamInfo>(context_, "sink input list", pa_context_get_sink_input_info_list,
        [](const pa_sink_input_info* i) -> std::optional<AudioStreamInfo> {
            AudioStreamInfo s = streamOf(i->index, i->sink, i->proplist, i->corked != 0);
            if (isOwn(s))
                return std::nullopt;
            return s;
        });
}

std::vector<AudioStreamInfo> PulseAudioSystem::sourceOutputs()
{
    return readList<pa_source_output_info, AudioStreamInfo>(context_, "source output list", pa_context_get_source_output_info_list,
        [](const pa_source_output_info* i) -> std::optional<AudioStreamInfo> {
            AudioStreamInfo s = streamOf(i->index, i->source, i->proplist, i->corked != 0);
            if (isOwn(s))
                return std::nullopt;
            return s;
        });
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
