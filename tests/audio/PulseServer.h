#pragma once

// A private PulseAudio daemon for integration tests, so that no test touches the developer's
// own sound server.
//
// What it runs: `pulseaudio` in the foreground with no default modules, its own runtime, state
// and home directories in a temp dir, one native-protocol socket (anonymous access) in that dir,
// and these devices:
//   - sink "nullsink" (null sink, 48 kHz stereo; the default output) and its monitor,
//   - sink "othersink" (a second null sink, for moving streams between devices),
//   - source "nullsrc" (null source, silence; the default input, the only microphone).
//
// Use:
//   PulseServer server;                    // starts it; server.running() says whether it came up
//   server.useForThisProcess();            // PULSE_SERVER for libpulse in this test process
//   auto* player = server.playTone("zoom", 440, 10);        // a second process plays a sine
//   server.pactl({"move-sink-input", ...});                  // drive the server
//   server.restart();                      // the server goes away and comes back
//   ... ~PulseServer stops players and the daemon and removes the temp dir.
//
// playTone() runs `pacat` with PULSE_PROP overriding application.process.binary, so the
// stream looks exactly like one of an app with that binary name ("zoom" -> us.zoom.xos).
// The daemon is started once per test program (a server per test would cost a second each);
// libpulse keeps its connection, so set PULSE_SERVER before the first audio call.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace lumaret::testing {

class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool running() const { return running_; }
    // Why it did not come up (for GTEST_SKIP / failure messages).
    const QString& error() const { return error_; }
    // "unix:<dir>/native"
    QString address() const;
    // Points libpulse in this process at the private server.
    void useForThisProcess() const;

    // Runs pactl against the server; false on a non-zero exit. `output` receives stdout. A new
    // default source or sink returns once the program's installed sound-server client knows it.
    bool pactl(const QStringList& arguments, QString* output = nullptr) const;

    // A separate process plays a sine of `frequency` Hz (amplitude 0.5, 48 kHz stereo) for
    // `seconds` into `sink` (the default sink when empty), as binary `binary`. Owned by the
    // server; stopped at the latest when the server stops.
    QProcess* playTone(const QString& binary, double frequency, double seconds, const QString& sink = {});
    // As playTone(), several sines one after the other; the player ends after the last.
    struct Tone {
        double frequency;
        double seconds;
    };
    QProcess* playTones(const QString& binary, const std::vector<Tone>& tones, const QString& sink = {});
    // As playTone(), a time code: each 20 ms span k of what it plays holds timeCodeSample(k) in
    // every sample, so that what is recorded of it tells which span of it each sample is. At 24 kHz
    // a span is 480 samples; the sound server passes the values unchanged but for a few samples
    // at each step and an offset of a few units.
    QProcess* playTimeCode(const QString& binary, double seconds, const QString& sink = {});
    static constexpr int kTimeCodeSpans = 1200; // the code repeats after 24 s
    static constexpr int kTimeCodeStep = 50;
    static qint16 timeCodeSample(qint64 span) { return qint16(-29975 + kTimeCodeStep * int(span % kTimeCodeSpans)); }
    // Stops one player started by playTone().
    void stopPlayer(QProcess* player);

    // The index of the first sink input whose application.process.binary is `binary`, or -1.
    int sinkInputOf(const QString& binary) const;
    // The index of the newest source output whose media.name is `name`, or -1.
    int sourceOutputNamed(const QString& name) const;

    // The null source goes, as the only microphone does when it is unplugged: the sinks' monitors
    // are all the sources left, and the server makes one of them the default source. Returns once
    // the program's installed sound-server client knows the new default.
    bool unplugMicrophone();
    // The null source comes back (unless it is there), the default source again.
    bool plugMicrophone();
    // Loads a source named `name` that hears what `sink` plays, as a microphone beside its speaker
    // does (a sink's monitor is no microphone), and makes it the default source. Its module's
    // index (for unload-module); empty when it did not load.
    QString loadMicrophoneHearing(const QString& sink, const QString& name);

    // The daemon stands still (SIGSTOP), as a stalled sound server, or goes on (SIGCONT); its
    // clients keep their connections. False when it is not running.
    bool freeze(bool frozen);
    // The daemon's process id; 0 when it is not running.
    qint64 pid() const { return daemon_.state() == QProcess::Running ? daemon_.processId() : 0; }

    // Stops the daemon (its clients lose their connection, players end), runs `whileStopped`,
    // and starts it again on the same socket with the same devices and defaults. True when it
    // came back up.
    bool restart(const std::function<void()>& whileStopped = {});

private:
    void launch();
    void stopDaemon();
    QProcessEnvironment clientEnvironment() const;
    QProcess* play(const QString& binary, const QByteArray& pcm, const QString& sink, int latencyMs = 40);
    // The indexes of the `kind` ("sink-inputs", "source-outputs") with `property` = `value`.
    std::vector<int> listed(const QString& kind, const QString& property, const QString& value) const;
    // Waits until the program's installed sound-server client sees `known` (it learns the server's
    // changes from its events, a moment after they happen).
    static void waitUntilKnown(const std::function<bool()>& known);
    int files_ = 0;
    QString binary_;
    QTemporaryDir dir_;
    QProcess daemon_;
    std::vector<std::unique_ptr<QProcess>> players_;
    bool running_ = false;
    QString error_;
};

} // namespace lumaret::testing
