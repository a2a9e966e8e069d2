#pragma once

#include <QHashFunctions>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace lumaret {

// One app whose audio can be captured as the customer side of a call. Identified by `bundleID`;
// equality and hashing cover all five fields.
struct AudioSource {
    QString bundleID;
    QString name;
    int processCount = 0;
    bool isPlayingAudio = false;
    bool isMeetingApp = false;

    // The short display name of a known meeting app or browser (exact, case-sensitive lookup);
    // `name` for any other app.
    QString shortName() const;

    bool operator==(const AudioSource&) const = default;
};

size_t qHash(const AudioSource& source, size_t seed = 0) noexcept;

// One process that plays or records audio, as the sound server reports it.
struct AudioProcessObject {
    quint32 objectID = 0;
    qint32 pid = 0;
    QString bundleID; // empty when none is known
    bool isRunningOutput = false;
    bool isRunningInput = false;

    bool operator==(const AudioProcessObject&) const = default;
};

// Reading four-character codes of the audio vocabulary.
namespace CoreAudioProperty {
// The code's four bytes, most significant first, as Mac OS Roman text (decimal digits when a
// byte has no readable form).
QString fourCC(quint32 code);
} // namespace CoreAudioProperty

// Which apps play or record audio right now, as the sound server last told it (read without
// waiting on the server). Every failure is absorbed (no processes, empty sets), but for the
// read* forms, which tell a server that has not answered from one that is gone. Safe on any
// thread.
namespace AudioProcessList {

// The meeting apps in rank order (the position is the rank; lower wins). The browsers are among them.
const QStringList& meetingApps();
const QStringList& browsers();

// The answer of `hint`.
struct CallAudioHint {
    enum class Kind { switchTo, offer };
    Kind kind = Kind::offer;
    QString bundleID;

    static CallAudioHint switchTo(QString id) { return {Kind::switchTo, std::move(id)}; }
    static CallAudioHint offer(QString id) { return {Kind::offer, std::move(id)}; }
    bool operator==(const CallAudioHint&) const = default;
};

// The audio facts of the watched apps, spelled as in the meeting-app table (or as `also`).
struct CallAudio {
    QSet<QString> inCall;
    QSet<QString> onMicrophone;
    QSet<QString> playing;
    bool operator==(const CallAudio&) const = default;
};

std::vector<AudioProcessObject> processObjects();
std::vector<AudioSource> sources();
// As processObjects() and callAudio(), but nothing when the read learnt nothing: the server
// is there and has not answered. A server that is gone has no app's streams: empty then.
std::optional<std::vector<AudioProcessObject>> readProcessObjects();

bool isMeetingApp(const QString& bundleID);
bool isBrowser(const QString& bundleID);
// Position in the meeting-app table; the largest integer for any other app.
int rank(const QString& bundleID);

// True when a process with identifier `processID` belongs to the app `appID`: equal, or
// extending it with "." (ignoring case), plus the app's extra helper prefixes.
bool belongsTo(const QString& processID, const QString& appID);

std::optional<AudioSource> defaultSelection(const std::vector<AudioSource>& sources,
                                            const std::optional<QString>& lastUsed);

CallAudio callAudio(const std::optional<QString>& also = std::nullopt);
std::optional<CallAudio> readCallAudio(const std::optional<QString>& also = std::nullopt);

std::vector<quint32> objectIDs(const QString& forApp);

// The distinct output devices (sinks) that the given process objects play to: the processes in the
// order given, each one's devices in the server's order; none when the sound server cannot be read.
std::vector<quint32> outputDevices(const std::vector<quint32>& of);
// Those of `devices` that are virtual (not hardware); a device that cannot be read is not virtual.
QSet<quint32> virtualDevices(const std::vector<quint32>& devices);

// The device the capture of an app should run on: `playingTo` are the devices the app plays to,
// `virtualDevices` those of them that are virtual, `macOutput` the default output, `current` the
// device in use (0 for none).
quint32 listeningDevice(const std::vector<quint32>& playingTo, const QSet<quint32>& virtualDevices,
                        quint32 macOutput, quint32 current);

std::optional<CallAudioHint> hint(const QString& listeningTo, bool picked, const QSet<QString>& inCall,
                                  const QSet<QString>& onMicrophone, const QSet<QString>& playing);

} // namespace AudioProcessList

} // namespace lumaret
