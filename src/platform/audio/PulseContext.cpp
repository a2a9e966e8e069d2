#include "platform/audio/PulseContext.h"

#include "platform/audio/AudioSystem.h"

#include <pulse/pulseaudio.h>

namespace lumaret {

PulseContext::PulseContext()
    : mainloop_(pa_threaded_mainloop_new())
{
    pa_threaded_mainloop_set_name(mainloop_, "lumaret-audio");
    pa_threaded_mainloop_start(mainloop_);
}

PulseContext::~PulseContext()
{
    {
        Lock lock(*this);
        disconnectLocked();
    }
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

PulseContext::Lock::Lock(PulseContext& context)
    : mainloop_(context.mainloop_)
{
    if (!pa_threaded_mainloop_in_thread(mainloop_)) {
        pa_threaded_mainloop_lock(mainloop_);
        locked_ = true;
    }
}

PulseContext::Lock::~Lock()
{
    if (locked_)
        pa_threaded_mainloop_unlock(mainloop_);
}

bool PulseContext::inAudioThread() const
{
    return pa_threaded_mainloop_in_thread(mainloop_);
}

void PulseContext::signal()
{
    pa_threaded_mainloop_signal(mainloop_, 0);
}

void PulseContext::waitForSignal()
{
    pa_threaded_mainloop_wait(mainloop_);
}

int PulseContext::lastError() const
{
    return context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED;
}

QString PulseContext::errorText(int status)
{
    return QString::fromUtf8(pa_strerror(status));
}

void PulseContext::disconnectLocked()
{
    if (!context_)
        return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

pa_context* PulseContext::connected()
{
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY)
        return context_;
    if (inAudioThread())
        throw AudioServerError(QStringLiteral("connect"), PA_ERR_BADSTATE, errorText(PA_ERR_BADSTATE));
    disconnectLocked();

    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Veltrana Norvane");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.veltrana.lumaret");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "Veltrana Norvane", props);
    pa_proplist_free(props);
    if (!context_)
        throw AudioServerError(QStringLiteral("connect"), PA_ERR_INTERNAL, errorText(PA_ERR_INTERNAL));

    pa_context_set_state_callback(context_, [](pa_context*, void* self) { static_cast<PulseContext*>(self)->signal(); }, this);
    pa_context_set_subscribe_callback(context_, [](pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self) {
        auto* me = static_cast<PulseContext*>(self);
        if (!me->onEvent)
            return;
        try {
            me->onEvent(int(type), index);
        } catch (...) {
        }
    }, this);

    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const int status = pa_context_errno(context_);
        disconnectLocked();
        throw AudioServerError(QStringLiteral("connect"), status, errorText(status));
    }
    while (true) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            const int status = pa_context_errno(context_);
            disconnectLocked();
            throw AudioServerError(QStringLiteral("connect"), status, errorText(status));
        }
        waitForSignal();
    }
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK_INPUT
                                             | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SERVER);
    wait(pa_context_subscribe(context_, mask, [](pa_context*, int, void* self) { static_cast<PulseContext*>(self)->signal(); }, this));
    return context_;
}

void PulseContext::wait(pa_operation* operation)
{
    if (!operation)
        return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        // A context that died cancels nothing by itself while we wait: stop waiting then.
        if (context_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            pa_operation_cancel(operation);
            break;
        }
        waitForSignal();
    }
    pa_operation_unref(operation);
}

} // namespace lumaret
