/*
 * Keeps a copy of the server's objects that other threads can read without waiting on the server.
 * connected() starts a whole reading into reading_, which replaces known_ once the last answer is
 * in; event() then updates single objects in known_. Changes queue in pending_ and reach onChange
 * in the order they came, once what they concern has been read. The callbacks and the queue belong
 * to the audio thread, while mutex_ covers just known_, valid_ and status_.
 */
#include "platform/audio/PulseServerState.h"

#include "platform/audio/AudioInventory.h"
#include "platform/audio/PulseContext.h"

#include <pulse/pulseaudio.h>

#include <unistd.h>

namespace lumaret {

bool AudioServerError::serverGone() const
{
    return status_ == PA_ERR_CONNECTIONREFUSED || status_ == PA_ERR_CONNECTIONTERMINATED || status_ == PA_ERR_INVALIDSERVER;
}

namespace {

QString prop(const pa_proplist* props, const char* key)
{
    // A missing list or key gives a null string, which toInt() in streamOf() turns into pid 0, the
    // mark of a stream without a process.
    const char* value = props ? pa_proplist_gets(props, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

AudioFormat formatOrEmpty(const pa_sample_spec& spec)
{
    // A format the program does not read still reports its rate and channel count; sampleFormat
    // then keeps its default.
    if (auto f = PulseServerState::formatOf(spec))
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

// Puts one object the server told of into `lists`; the program's own streams are never kept.
void put(auto& lists, const pa_sink_info* i)
{
    AudioSinkInfo s;
    s.index = i->index;
    s.name = QString::fromUtf8(i->name);
    s.monitorSourceName = QString::fromUtf8(i->monitor_source_name ? i->monitor_source_name : "");
    s.isHardware = (i->flags & PA_SINK_HARDWARE) != 0;
    s.format = formatOrEmpty(i->sample_spec);
    lists.sinks[s.index] = std::move(s);
}

void put(auto& lists, const pa_source_info* i)
{
    lists.sources[i->index] = PulseServerState::sourceOf(*i);
}

void put(auto& lists, const pa_sink_input_info* i)
{
    AudioStreamInfo s = streamOf(i->index, i->sink, i->proplist, i->corked != 0);
    // The program's own stream is erased rather than skipped, so that an entry stored earlier
    // under the same index goes too.
    if (s.pid == qint32(::getpid()))
        lists.sinkInputs.erase(s.index);
    else
        lists.sinkInputs[s.index] = std::move(s);
}

void put(auto& lists, const pa_source_output_info* i)
{
    AudioStreamInfo s = streamOf(i->index, i->source, i->proplist, i->corked != 0);
    if (s.pid == qint32(::getpid()))
        lists.sourceOutputs.erase(s.index);
    else
        lists.sourceOutputs[s.index] = std::move(s);
}

void put(auto& lists, const pa_server_info* i)
{
    lists.server.defaultSinkName = QString::fromUtf8(i->default_sink_name ? i->default_sink_name : "");
    lists.server.defaultSourceName = QString::fromUtf8(i->default_source_name ? i->default_source_name : "");
}

void erase(auto& lists, AudioFacility facility, quint32 index)
{
    switch (facility) {
    case AudioFacility::sink: lists.sinks.erase(index); break;
    case AudioFacility::source: lists.sources.erase(index); break;
    case AudioFacility::sinkInput: lists.sinkInputs.erase(index); break;
    case AudioFacility::sourceOutput: lists.sourceOutputs.erase(index); break;
    case AudioFacility::server: break;
    }
}

} // namespace

PulseServerState::PulseServerState()
    : status_(PA_ERR_TIMEOUT)
{
}

std::optional<AudioFormat> PulseServerState::formatOf(const pa_sample_spec& spec)
{
    AudioFormat format;
    switch (spec.format) {
    // NE stands for native endian: samples in the other byte order fall to the default case and
    // give no format.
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

AudioSourceInfo PulseServerState::sourceOf(const pa_source_info& info)
{
    AudioSourceInfo s;
    s.index = info.index;
    s.name = QString::fromUtf8(info.name);
    // PA_INVALID_INDEX marks a source that is no sink's monitor; monitorOfSink then stays unset.
    if (info.monitor_of_sink != PA_INVALID_INDEX)
        s.monitorOfSink = info.monitor_of_sink;
    s.format = formatOrEmpty(info.sample_spec);
    return s;
}

void PulseServerState::check() const
{
    // Reads valid_ and status_, so the caller must already hold mutex_.
    if (!valid_)
        throw AudioServerError(QStringLiteral("connect"), status_, PulseContext::errorText(status_));
}

template <class Item>
std::vector<Item> PulseServerState::read(std::map<quint32, Item> Lists::*list) const
{
    // The check and the copy share one lock, so a loss cannot slip between them. The caller gets
    // its own snapshot, ordered by index.
    std::lock_guard guard(mutex_);
    check();
    std::vector<Item> out;
    out.reserve((known_.*list).size());
    for (const auto& [index, item] : known_.*list)
        out.push_back(item);
    return out;
}

AudioServerInfo PulseServerState::serverInfo() const
{
    std::lock_guard guard(mutex_);
    check();
    return known_.server;
}

std::vector<AudioSinkInfo> PulseServerState::sinks() const { return read(&Lists::sinks); }
std::vector<AudioSourceInfo> PulseServerState::sources() const { return read(&Lists::sources); }
std::vector<AudioStreamInfo> PulseServerState::sinkInputs() const { return read(&Lists::sinkInputs); }
std::vector<AudioStreamInfo> PulseServerState::sourceOutputs() const { return read(&Lists::sourceOutputs); }

void PulseServerState::connected(pa_context* context)
{
    context_ = context;
    // Splicing moves the list nodes without changing their addresses, which libpulse may still
    // hold as callback data.
    stale_.splice(stale_.end(), pending_);
    // Without this, readAll() would take the old connection's reading for one under way and merely
    // set readAgain_.
    reading_.reset();
    readAll();
}

void PulseServerState::lost(int status)
{
    context_ = nullptr;
    stale_.splice(stale_.end(), pending_);
    reading_.reset();
    readsLeft_ = 0;
    std::lock_guard guard(mutex_);
    valid_ = false;
    known_ = {};
    status_ = status != PA_OK ? status : PA_ERR_CONNECTIONTERMINATED;
}

void PulseServerState::readAll()
{
    if (!context_)
        return;
    if (reading_) {
        // The reading under way may already have passed the object that changed, so one more
        // follows it, however many requests come in meanwhile.
        readAgain_ = true;
        return;
    }
    reading_.emplace();
    readsLeft_ = 0;
    readFailed_ = false;
    readAgain_ = false;
    // Counts the requests that went out. One that could not be made fails the reading, but the
    // others must still answer before readDone() decides.
    const auto started = [this](pa_operation* op) {
        if (!op) {
            readFailed_ = true;
            return;
        }
        // Drops only this reference; libpulse keeps the operation until its callback has run.
        pa_operation_unref(op);
        ++readsLeft_;
    };
    started(pa_context_get_server_info(context_, &PulseServerState::serverListed, this));
    started(pa_context_get_sink_info_list(context_, &PulseServerState::listed<pa_sink_info>, this));
    started(pa_context_get_source_info_list(context_, &PulseServerState::listed<pa_source_info>, this));
    started(pa_context_get_sink_input_info_list(context_, &PulseServerState::listed<pa_sink_input_info>, this));
    started(pa_context_get_source_output_info_list(context_, &PulseServerState::listed<pa_source_output_info>, this));
    // No request went out, so no callback will ever call readDone(). Raising the count to 1 lets
    // its decrement reach 0 and handle the failure in the usual place.
    if (readsLeft_ == 0) {
        ++readsLeft_;
        readDone();
    }
}

template <class Info>
void PulseServerState::listed(pa_context* context, const Info* info, int eol, void* data)
{
    auto* self = static_cast<PulseServerState*>(data);
    if (context != self->context_ || !self->reading_)
        return;
    // libpulse calls once per object with eol 0, then a last time with a positive eol at the end
    // or a negative one on error. Just that last call counts as the answer.
    if (eol == 0) {
        // Nothing may unwind through libpulse: an object that cannot be kept fails the reading.
        try {
            if (info)
                put(*self->reading_, info);
        } catch (...) {
            self->readFailed_ = true;
        }
        return;
    }
    if (eol < 0)
        self->readFailed_ = true;
    self->readDone();
}

void PulseServerState::serverListed(pa_context* context, const pa_server_info* info, void* data)
{
    auto* self = static_cast<PulseServerState*>(data);
    if (context != self->context_ || !self->reading_)
        return;
    try {
        if (info)
            put(*self->reading_, info);
        else
            self->readFailed_ = true;
    } catch (...) {
        self->readFailed_ = true;
    }
    self->readDone();
}

void PulseServerState::readDone()
{
    if (--readsLeft_ > 0)
        return;
    if (readFailed_) {
        // A server that did not answer in time answers later: ask again. Any other failure
        // waits for the next change the server tells of.
        const bool again = pa_context_errno(context_) == PA_ERR_TIMEOUT;
        // Emptied before readAll(), which would otherwise see a reading still under way and start
        // nothing.
        reading_.reset();
        if (again)
            readAll();
        return;
    }
    {
        // The lists are exchanged in one step, so readers see the previous state or the new one,
        // never a half-filled one.
        std::lock_guard guard(mutex_);
        known_ = std::move(*reading_);
        valid_ = true;
    }
    reading_.reset();
    // Marked as read from the start, yet queued behind earlier changes that still wait for their
    // answers.
    pending_.push_back({this, AudioChange{AudioFacility::server, AudioChangeKind::changed, PA_INVALID_INDEX}, true});
    passOn();
    if (readAgain_)
        readAll();
}

void PulseServerState::event(pa_context* context, int type, quint32 index)
{
    if (context != context_)
        return;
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
    // A reading that failed is tried again at the next sign of life.
    if (!reading_ && !valid_)
        readAll();
    // The entry's address goes to libpulse as callback data. A std::list keeps it fixed while
    // other entries come and go.
    Pending& pending = pending_.emplace_back(Pending{this, change});
    if (change.kind == AudioChangeKind::removed) {
        // The reading under way may have listed the object before it went away, and would bring it
        // back when it replaces known_.
        if (reading_)
            erase(*reading_, change.facility, index);
        {
            std::lock_guard guard(mutex_);
            erase(known_, change.facility, index);
        }
        // A removal needs no question to the server, but it still waits its turn behind unanswered
        // changes.
        pending.read = true;
        passOn();
        return;
    }
    readObject(pending);
}

void PulseServerState::readObject(Pending& pending)
{
    const quint32 index = pending.change.index;
    pa_operation* op = nullptr;
    switch (pending.change.facility) {
    case AudioFacility::server: op = pa_context_get_server_info(context_, &PulseServerState::serverRead, &pending); break;
    case AudioFacility::sink: op = pa_context_get_sink_info_by_index(context_, index, &objectListed<pa_sink_info>, &pending); break;
    case AudioFacility::source: op = pa_context_get_source_info_by_index(context_, index, &objectListed<pa_source_info>, &pending); break;
    case AudioFacility::sinkInput:
        op = pa_context_get_sink_input_info(context_, index, &objectListed<pa_sink_input_info>, &pending);
        break;
    case AudioFacility::sourceOutput:
        op = pa_context_get_source_output_info(context_, index, &objectListed<pa_source_output_info>, &pending);
        break;
    }
    if (op)
        pa_operation_unref(op);
    else
        objectRead(pending, true);
}

template <class Info>
void PulseServerState::objectListed(pa_context* context, const Info* info, int eol, void* data)
{
    auto& pending = *static_cast<Pending*>(data);
    PulseServerState* self = pending.state;
    // An entry of an ended connection was moved to stale_ and is still allocated, so it can be
    // read here to find that its context is no longer the current one.
    if (context != self->context_ || pending.read)
        return;
    if (eol == 0) {
        try {
            if (info) {
                std::lock_guard guard(self->mutex_);
                put(self->known_, info);
            }
        } catch (...) {
        }
        return;
    }
    // The object is already stored by the time the end marker arrives, so a listener told of the
    // change finds it in the state.
    self->objectRead(pending, eol < 0);
}

void PulseServerState::serverRead(pa_context* context, const pa_server_info* info, void* data)
{
    auto& pending = *static_cast<Pending*>(data);
    PulseServerState* self = pending.state;
    if (context != self->context_ || pending.read)
        return;
    try {
        if (info) {
            std::lock_guard guard(self->mutex_);
            put(self->known_, info);
        }
    } catch (...) {
    }
    self->objectRead(pending, !info);
}

void PulseServerState::objectRead(Pending& pending, bool failed)
{
    if (failed) {
        if (pa_context_errno(context_) == PA_ERR_NOENTITY) {
            // Gone before we asked: its removal follows.
            std::lock_guard guard(mutex_);
            erase(known_, pending.change.facility, pending.change.index);
        } else {
            // What changed is unknown (the server did not answer in time): read it all anew.
            readAll();
        }
    }
    // Set after a failure too; otherwise this entry would hold back the changes queued behind it.
    pending.read = true;
    passOn();
}

void PulseServerState::passOn()
{
    // Stops at the first change not yet read. With A, B and C queued and B answered first, nothing
    // goes out; once A is answered, A and B go in that order and C waits.
    while (!pending_.empty() && pending_.front().read) {
        // Copied and taken off the queue before the call, so the queue is in order whatever the
        // listener does.
        const AudioChange change = pending_.front().change;
        pending_.pop_front();
        if (!onChange)
            continue;
        try {
            onChange(change);
        } catch (...) {
        }
    }
}

} // namespace lumaret
