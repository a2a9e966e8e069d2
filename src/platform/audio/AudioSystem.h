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
    // The server is not there for us (it refused or lost the connection, or there is none), as
    // opposed to one that has not answered: nothing of any app plays or records on it then.
    bool serverGone() const;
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

// A source; monitors of sinks are sources too.
struct AudioSourceInfo {
    quint32 index = 0;
    QString name;
    std::optional<quint32> monitorOfSink;
    AudioFormat format;

    // A source a microphone can be: it has a format, and it is no sink's monitor, which records
    // what the computer plays (the server makes one the default source when the last microphone
    // goes).
    bool isInputDevice() const { return !monitorOfSink && format.sampleRate > 0 && format.channels >= 1; }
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

// Audio of a record stream lost to a stall, and why.
struct AudioDropped {
    // Seconds dropped as recorded longer ago than the request's backlogLimit by the time they
    // were read.
    double tooOld = 0;
    // Seconds the sound server never handed over: it kept no more while the stream was not read,
    // or recorded nothing meanwhile.
    double missing = 0;
    // This program stood still meanwhile (stopped, or starved on a busy machine); else the sound
    // server did, and handed the audio over late or not at all.
    bool programStalled = false;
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
    // program or the server stalled) is dropped.
    double backlogLimit = kKeptAudioSeconds;
    // After a stall, the audio lost to it; once per stall, on the audio thread.
    std::function<void(const AudioDropped& dropped)> onDropped;
    // Records a microphone: `source` is an input device (AudioSystem::defaultInput()), and a
    // stream the server moves onto a sink's monitor (as it does when its source goes and only
    // monitors are left) delivers nothing of it and ends (onEnded).
    bool inputOnly = false;
    // Set, the stream opens without waiting for the server: record() returns at once, and the
    // server's refusal comes here (on the audio thread) instead of as an exception; the stream
    // then delivers nothing. The main thread sets it, as it never waits on the server.
    std::function<void(const AudioServerError& error)> onRefused;
};

// The sound server, as the capture needs it. Reads give what the server last told the
// program (its change events keep that current) and never wait on the server; they throw
// AudioServerError while nothing is known. The program's own streams are never listed.
class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    virtual AudioServerInfo serverInfo() = 0;
    virtual std::vector<AudioSinkInfo> sinks() = 0;
    virtual std::vector<AudioSourceInfo> sources() = 0;
    virtual std::vector<AudioStreamInfo> sinkInputs() = 0;
    virtual std::vector<AudioStreamInfo> sourceOutputs() = 0;
    // The default source when it is an input device; none when there is no input device.
    std::optional<AudioSourceInfo> defaultInput();

    // Calls `onChange` on the audio thread for every change of the server's objects, once the
    // reads show it; and one server change whenever the server was read anew (at each
    // connection), since what changed meanwhile is unknown. After unsubscribe() returns the
    // callback is not called again.
    virtual quint64 subscribe(std::function<void(const AudioChange&)> onChange) = 0;
    virtual void unsubscribe(quint64 id) = 0;

    // Opens a record stream; throws AudioServerError when the server refuses it, or, with
    // `onRefused` set, when there is no connection to the server now. Without `onRefused` it
    // waits for the server's answer: never on the main thread.
    virtual std::unique_ptr<AudioRecordStream> record(AudioRecordRequest request) = 0;

    static AudioSystem& shared();
    static AudioSystem* setShared(AudioSystem* system);
};

} // namespace lumaret
