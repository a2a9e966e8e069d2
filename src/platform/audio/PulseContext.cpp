/*
 * Runs the libpulse connection on its threaded mainloop and brings it back after a loss.
 * connectSoon() and connected() both go through startConnectLocked(), which replaces the context;
 * from there libpulse drives stateChanged() and subscribed() on the audio thread, and the latter
 * sets ready_. While keepConnected_ is set, a failed attempt or a lost context leads to a timer
 * that ends in retryDue(). The context, ready_ and the retry fields are shared between threads
 * under the mainloop lock, which libpulse already holds when it runs the callbacks.
 */
#include "platform/audio/PulseContext.h"

#include "platform/audio/AudioSystem.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <utility>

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
        // The timer and the context live on the running mainloop, so they are taken down under its
        // lock. The block releases the lock before the stop below, which waits for the audio
        // thread and would deadlock with the lock held.
        Lock lock(*this);
        keepConnected_ = false;
        cancelRetryLocked();
        disconnectLocked();
    }
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

PulseContext::Lock::Lock(PulseContext& context)
    : mainloop_(context.mainloop_)
{
    // libpulse forbids taking this lock from the mainloop's own thread; locked_ tells the
    // destructor whether there is anything to release.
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
    // The 0 lets the callback go on without waiting for the woken thread to accept the signal.
    pa_threaded_mainloop_signal(mainloop_, 0);
}

void PulseContext::waitForSignal()
{
    // Gives up the mainloop lock while asleep and holds it again on return, so the caller must own
    // the lock and test its condition in a loop, as connected() does.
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
    ready_ = false;
    if (!context_)
        return;
    // The callbacks go first: disconnecting changes the state, and stateChanged() would otherwise
    // report this wanted teardown through onLost and schedule a retry.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

namespace {
// The error that ended a connection attempt; a context that failed without one was refused.
int connectError(pa_context* context)
{
    const int status = context ? pa_context_errno(context) : PA_ERR_INTERNAL;
    return status != PA_OK ? status : PA_ERR_CONNECTIONREFUSED;
}
} // namespace

void PulseContext::startConnectLocked()
{
    disconnectLocked();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Veltrana Norvane");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.veltrana.lumaret");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "Veltrana Norvane", props);
    pa_proplist_free(props);
    if (!context_)
        return;

    pa_context_set_state_callback(context_, &PulseContext::stateChanged, this);
    pa_context_set_subscribe_callback(context_, [](pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self) {
        auto* me = static_cast<PulseContext*>(self);
        if (!me->onEvent || context != me->context_)
            return;
        try {
            me->onEvent(context, int(type), index);
        } catch (...) {
        }
    }, this);
    // The attempt can fail at once, so the callers look at the context's state right after this
    // returns.
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

void PulseContext::stateChanged(pa_context* context, void* self)
{
    auto* me = static_cast<PulseContext*>(self);
    if (context != me->context_)
        return;
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK_INPUT
                                                 | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SERVER);
        // ready_ waits for the answer to the subscription, so that whatever onReady reads is
        // followed by events and no change falls in between. Without an operation no answer would
        // come, so subscribed() is called directly and the waiters in connected() still get on.
        if (pa_operation* op = pa_context_subscribe(context, mask, &PulseContext::subscribed, me))
            pa_operation_unref(op);
        else
            subscribed(context, 0, me);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        me->ready_ = false;
        // The streams of this context end with it (libpulse fails them right after this
        // callback); the listeners learn what is there once a new connection is up.
        if (me->onLost) {
            try {
                me->onLost(pa_context_errno(context));
            } catch (...) {
            }
        }
        if (me->keepConnected_)
            me->scheduleRetryLocked();
    }
    // Wakes connected() on each state change; it then finds ready_ set, a context gone bad, or
    // goes back to sleep.
    me->signal();
}

void PulseContext::subscribed(pa_context* context, int, void* self)
{
    auto* me = static_cast<PulseContext*>(self);
    if (context != me->context_)
        return;
    me->ready_ = true;
    me->retryDelayMs_ = 500;
    me->signal();
    if (!me->onReady)
        return;
    try {
        me->onReady(context);
    } catch (...) {
    }
}

pa_mainloop_api* PulseContext::api() const
{
    return pa_threaded_mainloop_get_api(mainloop_);
}

void PulseContext::scheduleRetryLocked()
{
    // At most one timer is pending. A single failure can ask twice, from stateChanged() and from
    // the caller of startConnectLocked(); the second request must neither add a timer nor double
    // the delay.
    if (retry_ || !keepConnected_)
        return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(retryDelayMs_) * PA_USEC_PER_MSEC);
    retry_ = api->time_new(api, &when, &PulseContext::retryDue, this);
    // The timer above used the old value. The waits run 500, 1000, 2000 and 4000 ms, then stay at
    // 5000, since 8000 is cut down.
    retryDelayMs_ = std::min(retryDelayMs_ * 2, 5000);
}

void PulseContext::cancelRetryLocked()
{
    if (!retry_)
        return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    api->time_free(retry_);
    retry_ = nullptr;
}

void PulseContext::retryDue(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self)
{
    auto* me = static_cast<PulseContext*>(self);
    api->time_free(event);
    // Must be null before a new attempt, or scheduleRetryLocked() would take the fired timer for a
    // pending one and return.
    me->retry_ = nullptr;
    if (!me->keepConnected_)
        return;
    // A read may have connected in the meantime.
    if (me->context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(me->context_)))
        return;
    me->startConnectLocked();
    // A failure reported by the state callback has scheduled the next try already.
    if (!me->context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(me->context_)))
        me->scheduleRetryLocked();
}

pa_context* PulseContext::ready() const
{
    return ready_ && context_ && pa_context_get_state(context_) == PA_CONTEXT_READY ? context_ : nullptr;
}

void PulseContext::connectSoon()
{
    Lock lock(*this);
    if (context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        return;
    cancelRetryLocked();
    startConnectLocked();
    if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        scheduleRetryLocked();
}

pa_context* PulseContext::connected()
{
    if (ready_ && context_ && pa_context_get_state(context_) == PA_CONTEXT_READY)
        return context_;
    // Waiting here would block the very thread that has to deliver the signal.
    if (inAudioThread())
        throw AudioServerError(QStringLiteral("connect"), PA_ERR_BADSTATE, errorText(PA_ERR_BADSTATE));
    if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
        cancelRetryLocked();
        startConnectLocked();
    }
    // Also waits for a reconnection the audio thread has under way.
    while (!ready_) {
        if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            // The error is read before disconnectLocked() drops the context that holds it.
            const int status = connectError(context_);
            disconnectLocked();
            if (keepConnected_)
                scheduleRetryLocked();
            throw AudioServerError(QStringLiteral("connect"), status, errorText(status));
        }
        waitForSignal();
    }
    return context_;
}

} // namespace lumaret
