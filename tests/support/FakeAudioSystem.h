#pragma once

// A scriptable sound server for unit tests of the capture: lists are plain members, events are
// sent with send(), and every record stream opened is kept so a test can feed it buffers or end it.

#include "platform/audio/AudioInventory.h"
#include "platform/audio/AudioSystem.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

namespace lumaret::testing {

class FakeAudioSystem final : public AudioSystem {
public:
    struct Stream {
        AudioRecordRequest request;
        bool open = true;
    };

    AudioServerInfo info;
    std::vector<AudioSinkInfo> sinkList;
    std::vector<AudioSourceInfo> sourceList;
    std::vector<AudioStreamInfo> playing;
    std::vector<AudioStreamInfo> recording;
    bool serverDown = false;
    // Opening a record stream fails while this is above 0 (counting down), or always for these sink inputs.
    int failRecords = 0;
    std::vector<quint32> refusedSinkInputs;
    // Runs as a record stream is asked for, before it opens or fails: the server's lists may
    // change meanwhile, as an app's stream that goes away while the capture opens it.
    std::function<void()> beforeRecord;
    std::vector<std::shared_ptr<Stream>> streams;

    FakeAudioSystem() { previous_ = AudioSystem::setShared(this); }
    ~FakeAudioSystem() override { AudioSystem::setShared(previous_); }

    AudioServerInfo serverInfo() override { check(); return info; }
    std::vector<AudioSinkInfo> sinks() override { check(); return sinkList; }
    std::vector<AudioSourceInfo> sources() override { check(); return sourceList; }
    std::vector<AudioStreamInfo> sinkInputs() override { check(); return playing; }
    std::vector<AudioStreamInfo> sourceOutputs() override { check(); return recording; }

    quint64 subscribe(std::function<void(const AudioChange&)> onChange) override
    {
        std::lock_guard guard(mutex_);
        subscribers_.emplace(next_, std::move(onChange));
        return next_++;
    }
    void unsubscribe(quint64 id) override
    {
        std::lock_guard guard(mutex_);
        subscribers_.erase(id);
    }
    size_t subscriberCount() const
    {
        std::lock_guard guard(mutex_);
        return subscribers_.size();
    }
    void send(AudioFacility facility, AudioChangeKind kind, quint32 index = 0)
    {
        std::vector<std::function<void(const AudioChange&)>> callbacks;
        {
            std::lock_guard guard(mutex_);
            for (auto& [id, cb] : subscribers_)
                callbacks.push_back(cb);
        }
        for (auto& cb : callbacks)
            cb(AudioChange{facility, kind, index});
    }

    std::unique_ptr<AudioRecordStream> record(AudioRecordRequest request) override
    {
        check();
        if (beforeRecord)
            beforeRecord();
        bool refused = request.sinkInput && std::count(refusedSinkInputs.begin(), refusedSinkInputs.end(), *request.sinkInput);
        if (failRecords > 0) {
            --failRecords;
            refused = true;
        }
        if (refused) {
            const AudioServerError error(QStringLiteral("record"), 5, QStringLiteral("No such entity"));
            if (!request.onRefused)
                throw error;
            // A stream that opens without waiting hears of the refusal once the server answers.
            request.onRefused(error);
            return std::make_unique<Handle>(std::make_shared<Stream>(Stream{std::move(request), false}));
        }
        auto stream = std::make_shared<Stream>(Stream{std::move(request)});
        streams.push_back(stream);
        return std::make_unique<Handle>(stream);
    }

    std::vector<std::shared_ptr<Stream>> openStreams() const
    {
        std::vector<std::shared_ptr<Stream>> out;
        for (auto& s : streams)
            if (s->open)
                out.push_back(s);
        return out;
    }

    // Hands `samples` (24 kHz mono 16-bit unless `format` says otherwise) to an open stream.
    static void feed(Stream& stream, const std::vector<qint16>& samples, quint64 hostTime = 0,
                     AudioFormat format = AudioFormat::frameFormat())
    {
        const void* block = samples.data();
        stream.request.onData(AudioBuffer::interleaved(format, &block, samples.size() / size_t(format.channels)), hostTime);
    }
    static void end(Stream& stream)
    {
        if (stream.request.onEnded)
            stream.request.onEnded(5);
    }

private:
    struct Handle final : AudioRecordStream {
        explicit Handle(std::shared_ptr<Stream> s) : stream(std::move(s)) { }
        ~Handle() override { stream->open = false; }
        std::shared_ptr<Stream> stream;
    };
    void check()
    {
        if (serverDown)
            throw AudioServerError(QStringLiteral("connect"), 6, QStringLiteral("Connection refused"));
    }
    mutable std::mutex mutex_;
    std::map<quint64, std::function<void(const AudioChange&)>> subscribers_;
    quint64 next_ = 1;
    AudioSystem* previous_ = nullptr;
};

inline AudioSourceInfo fakeSource(quint32 index, const QString& name, int channels = 1)
{
    AudioSourceInfo s;
    s.index = index;
    s.name = name;
    s.format = AudioFormat{SampleFormat::int16, 48000, channels, true};
    return s;
}

} // namespace lumaret::testing
