#pragma once

#include "platform/audio/AudioBuffer.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumaret {

// A failed request to the sound server: what was asked and the server's error number.
class AudioServerError : public std::exception {
public:
    AudioServerError(QString operation, int status, QString text = {})
        : operation_(std::move(operation)), status_(status), text_(std::move(text)), what_((operation_ + QStringLiteral(": ") + text_).toUtf8())
    {
    }
    const QString& operation() const { return operation_; }
    int status() const { return status_; }
    // The server's own words for the status ("No such entity", ...).
    const QString& text() const { return text_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString operation_;
    int status_;
    QString text_;
    QByteArray what_;
};

struct AudioServerInfo {
    QString defaultSinkName;
    QString defaultSourceName;
};

// An output device (a sink).
struct AudioSinkInfo {
    quint32 index = 0;
    QString name;
    QString monitorSourceName; // where what the sink plays can be recorded
    bool isHardware = false;   // false for virtual sinks (null sinks, loopbacks, ...)
    AudioFormat format;
};

// An input device (a source); monitors of sinks are sources too.
struct AudioSourceInfo {
    quint32 index = 0;
    QString name;
    std::optional<quint32> monitorOfSink;
    AudioFormat format;
};

// A playing stream (sink input) or a recording stream (source output) of some process.
struct AudioStreamInfo {
    quint32 index = 0;
    quint32 device = 0; // the sink a sink input plays to; the source a source output records from
    qint32 pid = 0;
    QString binary;
    QString applicationId;
    QString applicationName;
    QString bundleId; // bundleIdForStream of the three above
    bool corked = false;
};

enum class AudioFacility { server, sink, source, sinkInput, sourceOutput };
enum class AudioChangeKind { added, changed, removed };

struct AudioChange {
    AudioFacility facility = AudioFacility::server;
    AudioChangeKind kind = AudioChangeKind::changed;
    quint32 index = 0;
};

// An open record stream; destroying it closes the stream, after which no callback runs.
class AudioRecordStream {
public:
    virtual ~AudioRecordStream() = default;
};

// The most audio a live call takes late: what a session keeps across a drop of its link, and
// the oldest audio goes to the coach at all: recorded at most this long before it is sent.
inline constexpr double kKeptAudioSeconds = 10;

struct AudioRecordRequest {
    // The source to record; empty = the default source.
    QString source;
    // Record only what this sink input plays (`source` must be the monitor of its sink).
    std::optional<quint32> sinkInput;
    // Each captured buffer, 24 kHz mono 16-bit unless the server could not give that, with the
    // time it was recorded; the host time is monotonic nanoseconds at delivery. On the audio thread.
    std::function<void(const AudioBuffer& buffer, quint64 hostTime)> onData;
    // The stream failed or was ended by the server (device gone, sink input moved); on the
    // audio thread. The stream delivers nothing more.
    std::function<void(int status)> onEnded;
    // Audio recorded longer ago than this when it is read (what the server held while the
    // program stalled) is dropped.
    double backlogLimit = kKeptAudioSeconds;
    // After a stall, the seconds of audio lost to it; once per stall, on the audio thread.
    std::function<void(double seconds)> onDropped;
};

// The sound server, as the capture needs it. Reads are synchronous and throw AudioServerError;
// the program's own streams are never listed.
class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    virtual AudioServerInfo serverInfo() = 0;
    virtual std::vector<AudioSinkInfo> sinks() = 0;
    virtual std::vector<AudioSourceInfo> sources() = 0;
    virtual std::vector<AudioStreamInfo> sinkInputs() = 0;
    virtual std::vector<AudioStreamInfo> sourceOutputs() = 0;

    // Calls `onChange` on the audio thread for every change of the server's objects.
    // After unsubscribe() returns the callback is not called again.
    virtual quint64 subscribe(std::function<void(const AudioChange&)> onChange) = 0;
    virtual void unsubscribe(quint64 id) = 0;

    // Opens a record stream; throws AudioServerError when the server refuses it.
    virtual std::unique_ptr<AudioRecordStream> record(AudioRecordRequest request) = 0;

    static AudioSystem& shared();
    static AudioSystem* setShared(AudioSystem* system);
};

} // namespace lumaret
