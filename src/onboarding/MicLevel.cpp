/*
 * Measures how loud the default input is while a record stream is open. Buffers arrive on the
 * audio thread, where levelOf reduces each to one number; that number is posted to the main
 * thread, which alone touches the object's state. start opens the stream and the subscription to
 * server changes, stop releases both, and restart runs the two in turn. Posted work can arrive
 * after a stop or after the object is gone, so each callback checks that before it acts.
 */
#include "onboarding/MicLevel.h"

#include "audio/MicCapture.h"
#include "foundation/Log.h"
#include "platform/SerialQueue.h"
#include "platform/audio/AudioSystem.h"

#include <algorithm>
#include <cmath>

namespace lumaret {

MicLevel::MicLevel(QObject* parent)
    : QObject(parent)
    , self_(std::make_shared<MicLevel*>(this))
{
}

MicLevel::~MicLevel()
{
    stop();
}

double MicLevel::levelFor(double rms)
{
    // The floor keeps log10 away from zero; silence becomes -120 dB and is clamped to 0. An rms of
    // 0.1 is -20 dB, and (-20 + 55) / 40 gives 0.875.
    const double level = (20 * std::log10(std::max(rms, 0.000001)) + 55) / 40;
    return std::clamp(level, 0.0, 1.0);
}

std::optional<double> MicLevel::levelOf(const AudioBuffer& buffer)
{
    if (!buffer.blocks || buffer.frameLength == 0 || buffer.format.channels < 1 || !buffer.blocks[0])
        return std::nullopt;
    // Interleaved samples take turns by channel, so in stereo the first channel is at 0, 2, 4 and
    // so on; otherwise the first block holds that channel alone.
    const size_t stride = buffer.format.interleaved ? size_t(buffer.format.channels) : 1;
    double sum = 0;
    for (size_t i = 0; i < buffer.frameLength; ++i) {
        double sample = 0;
        switch (buffer.format.sampleFormat) {
        // Integer samples are divided by their full scale to match the float range: 16384 becomes
        // 0.5 and -32768 becomes -1.
        case SampleFormat::int16: sample = static_cast<const qint16*>(buffer.blocks[0])[i * stride] / 32768.0; break;
        case SampleFormat::int32: sample = static_cast<const qint32*>(buffer.blocks[0])[i * stride] / 2147483648.0; break;
        case SampleFormat::float32: sample = static_cast<const float*>(buffer.blocks[0])[i * stride]; break;
        }
        sum += sample * sample;
    }
    return levelFor(std::sqrt(sum / double(buffer.frameLength)));
}

void MicLevel::start()
{
    if (stream_)
        return;
    if (MicCapture::authorizationStatus()() != MicCapture::Authorization::authorized)
        return;
    AudioSystem& system = AudioSystem::shared();
    QString source;
    try {
        const std::optional<AudioSourceInfo> input = system.defaultInput();
        if (!input)
            return;
        source = input->name;
    } catch (const AudioServerError& error) {
        Log::write(QStringLiteral("onboarding: microphone level didn't start: ") + Log::outside(error.text()));
        return;
    }

    // Raised before the stream opens, so its callbacks carry the new number and any still queued
    // from an earlier stream no longer match.
    const quint64 generation = ++generation_;
    const std::weak_ptr<MicLevel*> weak = self_;
    AudioRecordRequest request;
    request.source = source;
    request.inputOnly = true;
    // On the audio thread: only the computation happens here.
    request.onData = [weak, generation](const AudioBuffer& buffer, quint64) {
        const std::optional<double> level = levelOf(buffer);
        if (!level)
            return;
        runOnMain([weak, generation, value = *level] {
            auto self = weak.lock();
            if (self && (*self)->stream_ && (*self)->generation_ == generation)
                (*self)->setLevel(value);
        });
    };
    // The restart is posted rather than run here, since it destroys the stream that is making this
    // call.
    request.onEnded = [weak, generation](int) {
        runOnMain([weak, generation] {
            auto self = weak.lock();
            if (self && (*self)->stream_ && (*self)->generation_ == generation)
                (*self)->restart();
        });
    };
    // The stream opens while the main thread goes on; a refusal stops the meter as a failed start.
    request.onRefused = [weak, generation](const AudioServerError& error) {
        // The message is copied out now because the error is only borrowed for the call; when its
        // text is empty, the operation stands in for it.
        runOnMain([weak, generation, text = error.text().isEmpty() ? error.operation() : error.text()] {
            auto self = weak.lock();
            if (!self || !(*self)->stream_ || (*self)->generation_ != generation)
                return;
            Log::write(QStringLiteral("onboarding: microphone level didn't start: ") + Log::outside(text));
            (*self)->stop();
        });
    };
    try {
        stream_ = system.record(std::move(request));
    } catch (const AudioServerError& error) {
        // stream_ is still null here, so the meter stays at rest, with no subscription made and no
        // change announced.
        Log::write(QStringLiteral("onboarding: microphone level didn't start: ")
                   + Log::outside(error.text().isEmpty() ? error.operation() : error.text()));
        return;
    }
    source_ = source;
    subscription_ = system.subscribe([weak](const AudioChange& change) {
        // Only a server change can move the default source; a source that goes ends the stream.
        if (change.facility != AudioFacility::server)
            return;
        runOnMain([weak, change] {
            if (auto self = weak.lock())
                (*self)->deviceChanged(change);
        });
    });
    emit runningChanged();
}

void MicLevel::stop()
{
    if (subscription_) {
        AudioSystem::shared().unsubscribe(subscription_);
        subscription_ = 0;
    }
    if (!stream_)
        return;
    stream_.reset();
    source_.clear();
    // The level drops to 0 before runningChanged goes out, so its listeners already read the
    // resting values.
    setLevel(0);
    emit runningChanged();
}

void MicLevel::deviceChanged(const AudioChange& change)
{
    // Tested again on the main thread, as the meter may have stopped while the change was queued.
    if (!stream_ || change.facility != AudioFacility::server)
        return;
    // Stays empty when the server cannot be asked, which then differs from a named source and
    // leads to a restart.
    QString current;
    try {
        current = AudioSystem::shared().serverInfo().defaultSourceName;
    } catch (const AudioServerError&) {
    }
    if (current != source_)
        restart();
}

void MicLevel::restart()
{
    // The order matters: start returns at once while a stream is held. If start then finds no
    // source, the meter stays stopped.
    stop();
    start();
}

void MicLevel::setLevel(double level)
{
    if (level == level_)
        return;
    level_ = level;
    emit levelChanged();
}

} // namespace lumaret
