#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace lumaret {

class AudioRecordStream;
struct AudioBuffer;
struct AudioChange;

// The loudness of the default microphone, 0 to 1, for the live badge of onboarding: one level per
// captured buffer, published on the main thread. Records nothing and keeps no audio. A new
// default source, or the server ending the stream, restarts it. Main thread only.
class MicLevel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding model")
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    explicit MicLevel(QObject* parent = nullptr);
    ~MicLevel() override;

    // Does nothing when running, when the microphone is not authorised (never asks) or when
    // there is no default source to record.
    Q_INVOKABLE void start();
    // Back to rest with level 0; harmless at rest (the level is then kept).
    Q_INVOKABLE void stop();

    double level() const { return level_; }
    bool running() const { return stream_ != nullptr; }

    // -55 dBFS and below is 0, -15 dBFS and above is 1, linear in between.
    static double levelFor(double rms);
    // The level of a buffer's first channel; none for an empty buffer.
    static std::optional<double> levelOf(const AudioBuffer& buffer);

signals:
    void levelChanged();
    void runningChanged();

private:
    void setLevel(double level);
    void deviceChanged(const AudioChange& change);
    void restart();

    double level_ = 0;
    std::unique_ptr<AudioRecordStream> stream_;
    QString source_;
    quint64 subscription_ = 0;
    // Every start opens a new generation; a level queued by an older stream is dropped.
    quint64 generation_ = 0;
    std::shared_ptr<MicLevel*> self_;
};

} // namespace lumaret
