/*
 * Runs a private pulseaudio daemon for tests, with null sinks and a null microphone in place of
 * hardware, and plays generated sound into it through pacat processes. The constructor prepares
 * the daemon's environment once, launch() starts the daemon and leaves the outcome in running_ and
 * error_, and restart() goes through launch() again. Commands and queries pass through pactl(),
 * which runs one process per command against the socket under dir_. Clients read PULSE_SERVER when
 * they connect, so useForThisProcess() belongs before this process's first connection.
 */
#include "PulseServer.h"

#include "platform/audio/AudioSystem.h"

#include <QCoreApplication>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <numbers>


namespace lumaret::testing {

namespace {
// Serves both as a daemon option and, split at its spaces, as pactl arguments, so a microphone
// plugged in again equals the first one. No value in it may contain a space.
const QString kMicrophone = QStringLiteral("module-null-source source_name=nullsrc rate=48000 channels=1");
} // namespace

PulseServer::PulseServer()
{
    const QString binary = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    // On this return binary_ stays empty, which is how restart() later knows that there is nothing
    // to start.
    if (binary.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pacat")).isEmpty()) {
        error_ = QStringLiteral("pulseaudio or pacat is not installed (scripts/setup installs them)");
        return;
    }
    const QString root = dir_.path();
    for (const char* sub : {"runtime", "state", "home"})
        QDir(root).mkpath(QString::fromLatin1(sub));

    // Home, configuration, runtime and state all point below dir_, so the daemon neither reads nor
    // changes the user's own pulseaudio setup. The inherited server and session bus addresses are
    // removed for the same reason.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), root + QStringLiteral("/state"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    daemon_.setProcessEnvironment(env);
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.setStandardOutputFile(QProcess::nullDevice());
    binary_ = binary;
    launch();
}

// Blocks until the daemon answers or a limit passes. running_ becomes true only after the socket
// exists, "pactl info" succeeds and both default devices are set; on the other paths error_ holds
// the cause.
void PulseServer::launch()
{
    running_ = false;
    error_.clear();
    const QString root = dir_.path();
    // Without daemonizing, the process stays a child that daemon_ can watch, signal and stop. "-n"
    // skips the default script, so just the modules named here are loaded, and the idle time of -1
    // keeps the daemon alive while no client is connected. Module loading stays allowed because
    // the microphone methods load and unload modules at run time.
    daemon_.start(binary_, {
        QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
        QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"), QStringLiteral("--realtime=no"),
        QStringLiteral("--high-priority=no"), QStringLiteral("--disallow-module-loading=no"),
        QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error"),
        QStringLiteral("--load=module-native-protocol-unix socket=") + root + QStringLiteral("/native auth-anonymous=1"),
        QStringLiteral("--load=module-null-sink sink_name=nullsink rate=48000 channels=2"),
        QStringLiteral("--load=module-null-sink sink_name=othersink rate=48000 channels=2"),
        QStringLiteral("--load=") + kMicrophone,
    });
    if (!daemon_.waitForStarted(5000)) {
        error_ = QStringLiteral("pulseaudio did not start: ") + daemon_.errorString();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (daemon_.state() != QProcess::Running) {
            error_ = QStringLiteral("pulseaudio exited at start");
            return;
        }
        // The cheap file test comes first, so no pactl process is spent before there is a socket.
        // The file alone doesn't show that the daemon answers, hence the query after it.
        if (QFile::exists(root + QStringLiteral("/native")) && pactl({QStringLiteral("info")})) {
            running_ = pactl({QStringLiteral("set-default-sink"), QStringLiteral("nullsink")})
                && pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsrc")});
            if (!running_)
                error_ = QStringLiteral("could not set the default devices");
            return;
        }
        QThread::msleep(50);
    }
    error_ = QStringLiteral("pulseaudio did not answer within 10 s");
}

PulseServer::~PulseServer()
{
    for (auto& player : players_) {
        player->kill();
        player->waitForFinished(2000);
    }
    players_.clear();
    stopDaemon();
}

// SIGSTOP suspends the daemon with its connections still open, so clients get silence from it
// instead of a disconnect. While it is frozen, pactl() runs into its 5 s limit.
bool PulseServer::freeze(bool frozen)
{
    const qint64 pid = daemon_.processId();
    return daemon_.state() == QProcess::Running && pid > 0 && ::kill(pid_t(pid), frozen ? SIGSTOP : SIGCONT) == 0;
}

void PulseServer::stopDaemon()
{
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        // A frozen daemon doesn't act on SIGTERM until it is continued, but SIGKILL ends it even
        // then.
        if (!daemon_.waitForFinished(3000)) {
            daemon_.kill();
            daemon_.waitForFinished(2000);
        }
    }
}

// The callback runs while no daemon is up. Modules loaded through pactl() are gone afterwards, and
// an unplugged null microphone is back, since launch() loads its fixed set again.
bool PulseServer::restart(const std::function<void()>& whileStopped)
{
    if (binary_.isEmpty())
        return false;
    stopDaemon();
    running_ = false;
    if (whileStopped)
        whileStopped();
    launch();
    return running_;
}

QString PulseServer::address() const
{
    return QStringLiteral("unix:") + dir_.path() + QStringLiteral("/native");
}

void PulseServer::useForThisProcess() const
{
    qputenv("PULSE_SERVER", address().toUtf8());
}

QProcessEnvironment PulseServer::clientEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    env.insert(QStringLiteral("HOME"), dir_.path() + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path() + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path() + QStringLiteral("/runtime"));
    return env;
}

// Returns false on a timeout, a crash or a non-zero exit code. The output is filled in before the
// exit code is checked, so it can hold text even when the result is false.
bool PulseServer::pactl(const QStringList& arguments, QString* output) const
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    // The program's own client learns the server's changes from its events, a moment after they
    // happen: a new default is waited for until the program knows it, so that what a test starts
    // next (a microphone on the default source) starts on it.
    const bool source = arguments.value(0) == QLatin1String("set-default-source");
    if (!source && arguments.value(0) != QLatin1String("set-default-sink"))
        return true;
    waitUntilKnown([&] {
        const AudioServerInfo info = AudioSystem::shared().serverInfo();
        return (source ? info.defaultSourceName : info.defaultSinkName) == arguments.value(1);
    });
    return true;
}

// Polls until the condition holds, for at most 30 s, and gives the caller no sign of a timeout.
// Events are processed between polls, so other handlers of this thread can run during the wait. An
// AudioServerError other than a lost server counts as "not yet".
void PulseServer::waitUntilKnown(const std::function<bool()>& known)
{
    const auto seen = [&] {
        try {
            return known();
        } catch (const AudioServerError& error) {
            return error.serverGone(); // no client of the program on a server: nothing to wait for
        }
    };
    QElapsedTimer waited;
    waited.start();
    while (!seen() && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
}

bool PulseServer::unplugMicrophone()
{
    if (!pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-source")}))
        return false;
    // pactl() waits only for new defaults, so unloading needs its own wait: the default must have
    // moved away and the source must have left the list.
    waitUntilKnown([] {
        AudioSystem& system = AudioSystem::shared();
        const std::vector<AudioSourceInfo> sources = system.sources();
        return system.serverInfo().defaultSourceName != QLatin1String("nullsrc")
            && std::none_of(sources.begin(), sources.end(), [](const AudioSourceInfo& s) { return s.name == QLatin1String("nullsrc"); });
    });
    return true;
}

bool PulseServer::plugMicrophone()
{
    QString sources;
    if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &sources))
        return false;
    // The tabs make the name match as a whole column, so a longer name containing "nullsrc"
    // doesn't count. A microphone that is already there isn't loaded twice.
    if (!sources.contains(QStringLiteral("\tnullsrc\t"))
        && !pactl(QStringList{QStringLiteral("load-module")} + kMicrophone.split(QLatin1Char(' '))))
        return false;
    return pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsrc")});
}

// The new source takes its sound from the sink's monitor, so it hears what is played there.
// Returns the module number that pactl prints, usable with unload-module, or an empty string on
// failure.
QString PulseServer::loadMicrophoneHearing(const QString& sink, const QString& name)
{
    QString module;
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("source_name=") + name,
                QStringLiteral("master=") + sink + QStringLiteral(".monitor")}, &module)
        || !pactl({QStringLiteral("set-default-source"), name}))
        return {};
    return module.trimmed();
}

QProcess* PulseServer::playTone(const QString& binary, double frequency, double seconds, const QString& sink)
{
    return playTones(binary, {{frequency, seconds}}, sink);
}

QProcess* PulseServer::playTones(const QString& binary, const std::vector<Tone>& tones, const QString& sink)
{
    const int rate = 48000;
    QByteArray pcm;
    for (const Tone& tone : tones) {
        // A frame is 4 bytes, two channels of 16 bits. A first tone of 0.5 s gives 24000 frames or
        // 96000 bytes, so the next tone starts at frame 96000 / 4 = 24000.
        const qsizetype frames = qsizetype(tone.seconds * rate);
        const qsizetype start = pcm.size() / 4;
        pcm.resize(pcm.size() + frames * 4);
        // Taken after the resize, which may move the buffer.
        auto* samples = reinterpret_cast<qint16*>(pcm.data()) + 2 * start;
        for (qsizetype i = 0; i < frames; ++i) {
            // The peak is half of full scale. At 1000 Hz, frame 12 is a quarter period, so v is
            // 16384.
            const auto v = qint16(std::lround(16384.0 * std::sin(2 * std::numbers::pi * tone.frequency * double(i) / rate)));
            samples[2 * i] = samples[2 * i + 1] = v;
        }
    }
    return play(binary, pcm, sink);
}

QProcess* PulseServer::playTimeCode(const QString& binary, double seconds, const QString& sink)
{
    // Cuts the length down to whole blocks of 960 frames, 20 ms each: 1.03 s gives 51 blocks, or
    // 48960 frames. All frames of a block carry the sample for that block's number.
    const qsizetype frames = qsizetype(seconds * 50) * 960;
    QByteArray pcm(frames * 4, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (qsizetype i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = timeCodeSample(i / 960);
    // A second ahead in the server: a player a busy machine starves for a moment would leave
    // silence in the code where the server plays on without it, and the code it then writes late
    // is dropped (found beside eight busy loops: tens of milliseconds, now and then much more).
    return play(binary, pcm, sink, 1000);
}

// The returned process belongs to players_ and is valid until stopPlayer() or the destructor;
// nullptr means that the file or pacat failed. An empty sink name selects the server's default
// sink.
QProcess* PulseServer::play(const QString& binary, const QByteArray& pcm, const QString& sink, int latencyMs)
{
    // The counter gives each player its own file, so a new sound doesn't overwrite one still being
    // read.
    const QString file = dir_.path() + QStringLiteral("/sound-%1.raw").arg(++files_);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(pcm) != pcm.size())
        return nullptr;
    out.close();

    auto player = std::make_unique<QProcess>();
    QProcessEnvironment env = clientEnvironment();
    // Makes the stream report the given binary instead of pacat, which is the property
    // sinkInputOf() searches for.
    env.insert(QStringLiteral("PULSE_PROP"), QStringLiteral("application.process.binary=") + binary);
    player->setProcessEnvironment(env);
    player->setStandardOutputFile(QProcess::nullDevice());
    QStringList args{QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                     QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=%1").arg(latencyMs)};
    if (!sink.isEmpty())
        args << QStringLiteral("--device=") + sink;
    args << file;
    player->start(QStringLiteral("pacat"), args);
    if (!player->waitForStarted(5000))
        return nullptr;
    players_.push_back(std::move(player));
    return players_.back().get();
}

// The pointer is only compared until it is found, so nullptr or a player stopped earlier does
// nothing. After a match it is dangling.
void PulseServer::stopPlayer(QProcess* player)
{
    for (auto it = players_.begin(); it != players_.end(); ++it)
        if (it->get() == player) {
            player->kill();
            player->waitForFinished(2000);
            players_.erase(it);
            return;
        }
}

int PulseServer::sinkInputOf(const QString& binary) const
{
    const std::vector<int> found = listed(QStringLiteral("sink-inputs"), QStringLiteral("application.process.binary"), binary);
    return found.empty() ? -1 : found.front();
}

int PulseServer::sourceOutputNamed(const QString& name) const
{
    const std::vector<int> found = listed(QStringLiteral("source-outputs"), QStringLiteral("media.name"), name);
    // The server numbers streams upwards, so the highest is the newest: of #3 and #7 this returns
    // 7.
    return found.empty() ? -1 : *std::max_element(found.begin(), found.end());
}

// Returns the numbers of the entries whose property has exactly this value. An empty result can
// also mean that pactl failed.
std::vector<int> PulseServer::listed(const QString& kind, const QString& property, const QString& value) const
{
    QString listing;
    if (!pactl({QStringLiteral("list"), kind}, &listing))
        return {};
    std::vector<int> found;
    int current = -1;
    // "Sink Input #12", "Source Output #3"
    static const QRegularExpression header(QStringLiteral("^\\S.* #(\\d+)$"));
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        // Headers start in the first column and properties are indented, so a match belongs to the
        // last header seen: after "Sink Input #12", a matching property line adds 12.
        const auto m = header.match(line);
        if (m.hasMatch())
            current = m.captured(1).toInt();
        else if (line.trimmed() == property + QStringLiteral(" = \"") + value + QLatin1Char('"'))
            found.push_back(current);
    }
    return found;
}

} // namespace lumaret::testing
