/*
 * Works out which apps play or record sound and which device one of them is heard on.
 * readProcessObjects takes a fresh list of processes; sources groups it by owning app and sorts
 * it, and defaultSelection relies on that order to pick one. readCallAudio matches such a list
 * against the known call apps, and hint weighs sets of that kind to suggest another app. For
 * devices, the results of objectIDs suit outputDevices, whose results suit virtualDevices and
 * listeningDevice. The lists are read anew on each call, so two calls in a row may see different
 * processes.
 */
#include "audio/AudioProcesses.h"

#include "platform/audio/AudioSystem.h"

#include "audio/CoreAudioError.h"
#include "platform/audio/AudioInventory.h"

#include <QCollator>
#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <limits>
#include <map>

namespace lumaret {

namespace {

// Built on first use and kept for the life of the program, so the returned reference stays valid.
// Lookups here are exact, upper and lower case included.
const QHash<QString, QString>& shortNames()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom")},
        {QStringLiteral("com.microsoft.teams2"), QStringLiteral("Teams")},
        {QStringLiteral("com.microsoft.teams"), QStringLiteral("Teams")},
        {QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack")},
        {QStringLiteral("com.apple.FaceTime"), QStringLiteral("FaceTime")},
        {QStringLiteral("Cisco-Systems.Spark"), QStringLiteral("Webex")},
        {QStringLiteral("com.webex.meetingmanager"), QStringLiteral("Webex")},
        {QStringLiteral("com.google.Chrome"), QStringLiteral("Chrome")},
        {QStringLiteral("com.apple.Safari"), QStringLiteral("Safari")},
        {QStringLiteral("company.thebrowser.Browser"), QStringLiteral("Arc")},
        {QStringLiteral("com.microsoft.edgemac"), QStringLiteral("Edge")},
        {QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")},
        {QStringLiteral("com.brave.Browser"), QStringLiteral("Brave")},
    };
    return table;
}

// Helper processes that belong to an app although their identifiers do not extend the app's
// (Safari's WebKit processes). Keys and prefixes are lower case.
const QHash<QString, QStringList>& extraPrefixes()
{
    static const QHash<QString, QStringList> table{
        {QStringLiteral("com.apple.safari"),
         {QStringLiteral("com.apple.webkit.gpu"), QStringLiteral("com.apple.webkit.webcontent")}},
    };
    return table;
}

// Both arguments must already be lower case. The character after the prefix has to be a dot, so
// com.microsoft.teams2 does not count as part of com.microsoft.teams, while
// com.microsoft.teams.helper would.
bool equalsOrExtends(const QString& lowerId, const QString& lowerPrefix)
{
    if (!lowerId.startsWith(lowerPrefix))
        return false;
    return lowerId.size() == lowerPrefix.size() || lowerId.at(lowerPrefix.size()) == QLatin1Char('.');
}

bool containsIgnoringCase(const QStringList& list, const QString& id)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const QString& e) { return e.compare(id, Qt::CaseInsensitive) == 0; });
}

bool containsIgnoringCase(const QSet<QString>& set, const QString& id)
{
    return std::any_of(set.begin(), set.end(),
                       [&](const QString& e) { return e.compare(id, Qt::CaseInsensitive) == 0; });
}

// Running totals for one app while sources() folds its processes together; isApp tells a regular
// app from a process that no app claimed.
struct Group {
    QString name;
    bool isApp = false;
    int count = 0;
    bool playing = false;
};

} // namespace

// Falls back to the source's own name when its identifier is not in the table.
QString AudioSource::shortName() const
{
    return shortNames().value(bundleID, name);
}

// Mixes in the process count and playing state as well as the identifier, so a source changes its
// hash when its activity changes; look a stored one up by bundleID instead.
size_t qHash(const AudioSource& s, size_t seed) noexcept
{
    return qHashMulti(seed, s.bundleID, s.name, s.processCount, s.isPlayingAudio, s.isMeetingApp);
}

QString CoreAudioProperty::fourCC(quint32 code)
{
    return CoreAudioError::fourCC(code);
}

namespace AudioProcessList {

// The order matters: a position here is the app's rank, which sorts sources(), settles which app
// hint() names, and decides which entry readCallAudio() tries first. Moving an entry changes those
// choices.
const QStringList& meetingApps()
{
    static const QStringList table{
        QStringLiteral("us.zoom.xos"),
        QStringLiteral("com.google.Chrome"),
        QStringLiteral("com.apple.Safari"),
        QStringLiteral("company.thebrowser.Browser"),
        QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("org.mozilla.firefox"),
        QStringLiteral("com.brave.Browser"),
        QStringLiteral("com.microsoft.teams2"),
        QStringLiteral("com.microsoft.teams"),
        QStringLiteral("com.tinyspeck.slackmacgap"),
        QStringLiteral("com.apple.FaceTime"),
        QStringLiteral("Cisco-Systems.Spark"),
        QStringLiteral("com.webex.meetingmanager"),
    };
    return table;
}

const QStringList& browsers()
{
    static const QStringList table{
        QStringLiteral("com.google.Chrome"),
        QStringLiteral("com.apple.Safari"),
        QStringLiteral("company.thebrowser.Browser"),
        QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("org.mozilla.firefox"),
        QStringLiteral("com.brave.Browser"),
    };
    return table;
}

bool isMeetingApp(const QString& bundleID)
{
    return containsIgnoringCase(meetingApps(), bundleID);
}

bool isBrowser(const QString& bundleID)
{
    return containsIgnoringCase(browsers(), bundleID);
}

// The position in meetingApps(), 0 for the first entry. An unlisted app gets the largest int, so
// it sorts after every listed one.
int rank(const QString& bundleID)
{
    const QStringList& table = meetingApps();
    for (int i = 0; i < table.size(); ++i)
        if (table.at(i).compare(bundleID, Qt::CaseInsensitive) == 0)
            return i;
    return std::numeric_limits<int>::max();
}

bool belongsTo(const QString& processID, const QString& appID)
{
    const QString id = processID.toLower();
    const QString app = appID.toLower();
    if (equalsOrExtends(id, app))
        return true;
    const auto extra = extraPrefixes().constFind(app);
    if (extra == extraPrefixes().constEnd())
        return false;
    return std::any_of(extra->begin(), extra->end(), [&](const QString& p) { return equalsOrExtends(id, p); });
}

// For callers that can treat a failed read as no processes; use readProcessObjects() where the two
// must be told apart.
std::vector<AudioProcessObject> processObjects()
{
    return readProcessObjects().value_or(std::vector<AudioProcessObject>{});
}

// An empty list is an answer, absent means the read failed. A caller that keeps earlier state on
// failure depends on this difference.
std::optional<std::vector<AudioProcessObject>> readProcessObjects()
{
    std::vector<AudioStreamProcess> listed;
    try {
        listed = AudioInventory::shared().processes();
    } catch (const AudioServerError& error) {
        // With the server gone no process can be using it, so this counts as a successful read of
        // nothing.
        if (error.serverGone())
            return std::vector<AudioProcessObject>{};
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    const qint64 ownPid = QCoreApplication::applicationPid();
    std::vector<AudioProcessObject> out;
    out.reserve(listed.size());
    for (const AudioStreamProcess& p : listed) {
        // Leaves out this program's own streams, so its own playback or recording is never taken
        // for a call, and entries without a usable process id.
        if (p.pid <= 0 || p.pid == ownPid)
            continue;
        out.push_back({p.objectId, p.pid, p.bundleId, p.isRunningOutput, p.isRunningInput});
    }
    return out;
}

std::vector<AudioSource> sources()
{
    std::vector<RunningApp> running;
    try {
        running = AudioInventory::shared().runningApps();
    } catch (...) {
        // Without the app list no process finds an owner: each goes under its own identifier, and
        // only those playing survive the filter below.
        running.clear();
    }
    // Pointers into `running`, which must not change from here on. Apps with an empty identifier
    // are left out because an empty prefix would match processes that have no identifier either.
    std::vector<const RunningApp*> apps;
    for (const RunningApp& app : running)
        if (app.isRegularApp && !app.bundleId.isEmpty())
            apps.push_back(&app);

    std::map<QString, Group> groups;
    for (const AudioProcessObject& object : processObjects()) {
        // The owning app is the longest identifier that matches; ties go to the earlier app.
        const RunningApp* owner = nullptr;
        for (const RunningApp* app : apps)
            if (belongsTo(object.bundleID, app->bundleId) && (!owner || app->bundleId.size() > owner->bundleId.size()))
                owner = app;

        QString key;
        QString name;
        bool isApp = false;
        if (owner) {
            key = owner->bundleId;
            name = owner->name.isEmpty() ? owner->bundleId : owner->name;
            isApp = true;
        } else {
            // With neither an owner nor an identifier there is no key to group by.
            if (object.bundleID.isEmpty())
                continue;
            key = object.bundleID;
            name = object.bundleID;
            const auto byPid = std::find_if(running.begin(), running.end(),
                                            [&](const RunningApp& a) { return a.pid == object.pid; });
            if (byPid != running.end() && !byPid->name.isEmpty())
                name = byPid->name;
        }
        // The first process of a group sets its name; later ones only add to the count and can
        // turn playing on, never off. Three helpers of one app, one of them playing, give a count
        // of 3 and playing true.
        auto [it, added] = groups.try_emplace(key, Group{name, isApp, 0, false});
        it->second.count += 1;
        it->second.playing = it->second.playing || object.isRunningOutput;
    }

    std::vector<AudioSource> out;
    for (const auto& [key, group] : groups) {
        // Hides the system's own services, but keeps those of its apps that are in the meeting
        // table.
        if (key.startsWith(QLatin1String("com.apple."), Qt::CaseInsensitive) && !isMeetingApp(key))
            continue;
        // A regular app stays listed while silent, so it can be chosen before it makes a sound; a
        // process without an app shows only while it plays.
        if (!group.isApp && !group.playing)
            continue;
        out.push_back({key, group.name, group.count, group.playing, isMeetingApp(key)});
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Playing sources come first, then rank, then name. Unlisted apps share one rank, so among
    // them the name decides; equal names keep the map's identifier order.
    std::stable_sort(out.begin(), out.end(), [&](const AudioSource& a, const AudioSource& b) {
        if (a.isPlayingAudio != b.isPlayingAudio)
            return a.isPlayingAudio;
        const int ra = rank(a.bundleID);
        const int rb = rank(b.bundleID);
        if (ra != rb)
            return ra < rb;
        return collator.compare(a.name, b.name) < 0;
    });
    return out;
}

// Falls through five choices: a playing call app or browser, the last used one if it is such an
// app, the first such app, anything playing, and finally the last used source whatever it is. A
// last used app that is no longer in `sources` counts as none, so the result can be absent.
std::optional<AudioSource> defaultSelection(const std::vector<AudioSource>& sources,
                                            const std::optional<QString>& lastUsed)
{
    std::optional<AudioSource> last;
    if (lastUsed) {
        const auto it = std::find_if(sources.begin(), sources.end(),
                                     [&](const AudioSource& s) { return s.bundleID == *lastUsed; });
        if (it != sources.end())
            last = *it;
    }
    const auto isCandidate = [](const AudioSource& s) { return s.isMeetingApp || isBrowser(s.bundleID); };
    std::vector<const AudioSource*> candidates;
    for (const AudioSource& s : sources)
        if (isCandidate(s))
            candidates.push_back(&s);

    // Sound now outweighs habit: a silent last used app loses to another candidate that is
    // playing. With several playing, the earliest in `sources` wins.
    for (const AudioSource* c : candidates)
        if (c->isPlayingAudio)
            return *c;
    if (last && isCandidate(*last))
        return last;
    if (!candidates.empty())
        return *candidates.front();
    for (const AudioSource& s : sources)
        if (s.isPlayingAudio)
            return s;
    return last;
}

// A failed read looks the same as no call activity here; readCallAudio() keeps them apart.
CallAudio callAudio(const std::optional<QString>& also)
{
    return readCallAudio(also).value_or(CallAudio{});
}

std::optional<CallAudio> readCallAudio(const std::optional<QString>& also)
{
    const std::optional<std::vector<AudioProcessObject>> objects = readProcessObjects();
    if (!objects)
        return std::nullopt;
    // A copy of the table with the extra app at the end, so a listed app is matched before it.
    QStringList watched = meetingApps();
    if (also)
        watched.append(*also);
    CallAudio out;
    for (const AudioProcessObject& object : *objects) {
        if (!object.isRunningInput && !object.isRunningOutput)
            continue;
        const auto match = std::find_if(watched.begin(), watched.end(),
                                        [&](const QString& app) { return belongsTo(object.bundleID, app); });
        if (match == watched.end())
            continue;
        // The sets hold the watched list's spelling of the app, not the process's identifier, so
        // several helpers of one app merge into one entry.
        if (object.isRunningInput)
            out.onMicrophone.insert(*match);
        if (object.isRunningOutput)
            out.playing.insert(*match);
    }
    // Intersected per app rather than per process: an app whose one helper records while another
    // plays is still in a call.
    out.inCall = out.playing & out.onMicrophone;
    return out;
}

// Keeps the order of the process list, which outputDevices() carries on into its device order.
// Empty when nothing matches or the read failed.
std::vector<quint32> objectIDs(const QString& forApp)
{
    std::vector<quint32> out;
    for (const AudioProcessObject& object : processObjects())
        if (belongsTo(object.bundleID, forApp))
            out.push_back(object.objectID);
    return out;
}

std::vector<quint32> outputDevices(const std::vector<quint32>& of)
{
    // A process object is a process on this system; what it plays to are the sinks of its
    // sink inputs. The processes are read in the order given, so the app's first process
    // decides which device comes first, whatever order the server lists its streams in.
    std::vector<AudioStreamProcess> processes;
    std::vector<AudioStreamInfo> streams;
    try {
        processes = AudioInventory::shared().processes();
        streams = AudioSystem::shared().sinkInputs();
    } catch (const std::exception&) {
        return {};
    }
    std::vector<quint32> out;
    for (quint32 object : of) {
        const auto process = std::find_if(processes.begin(), processes.end(),
                                          [&](const AudioStreamProcess& p) { return p.objectId == object; });
        // The process may have ended since its id was collected; it is passed over.
        if (process == processes.end())
            continue;
        // Device 0 stands for no device, and a device already found is not added again. If the
        // first process plays to 5 and the second to 5 and 7, the result is 5, 7.
        for (const AudioStreamInfo& s : streams)
            if (s.pid == process->pid && s.device != 0 && std::find(out.begin(), out.end(), s.device) == out.end())
                out.push_back(s.device);
    }
    return out;
}

// Returns those of `devices` that are not hardware. When the sinks cannot be read the set is
// empty, so listeningDevice() then treats every device as real.
QSet<quint32> virtualDevices(const std::vector<quint32>& devices)
{
    QSet<quint32> out;
    try {
        for (const AudioSinkInfo& sink : AudioSystem::shared().sinks())
            if (!sink.isHardware && std::find(devices.begin(), devices.end(), sink.index) != devices.end())
                out.insert(sink.index);
    } catch (const std::exception&) {
    }
    return out;
}

// Prefers a real device other than macOutput, and stays on `current` while that is still one of
// them, so the choice does not jump about. Playing to 3 and 5 with macOutput 3 and current 9 gives
// 5; with current 5 it stays 5.
quint32 listeningDevice(const std::vector<quint32>& playingTo, const QSet<quint32>& virtualDevices,
                        quint32 macOutput, quint32 current)
{
    std::vector<quint32> real;
    for (quint32 d : playingTo)
        if (!virtualDevices.contains(d))
            real.push_back(d);
    // If every device is virtual, they are all considered after all.
    if (real.empty())
        real = playingTo;
    std::vector<quint32> others;
    for (quint32 d : real)
        if (d != macOutput)
            others.push_back(d);
    if (!others.empty())
        return std::find(others.begin(), others.end(), current) != others.end() ? current : others.front();
    // An app that has gone quiet names no device, so the present choice is kept until it plays
    // again. When it plays to macOutput alone, the last line answers instead.
    if (playingTo.empty() && current != 0)
        return current;
    return macOutput;
}

std::optional<CallAudioHint> hint(const QString& listeningTo, bool picked, const QSet<QString>& inCall,
                                  const QSet<QString>& onMicrophone, const QSet<QString>& playing)
{
    // The app listened to is itself recording, so it is taken to be the call and nothing is
    // suggested.
    if (containsIgnoringCase(onMicrophone, listeningTo))
        return std::nullopt;
    const auto best = [&](const QSet<QString>& set) -> std::optional<QString> {
        std::optional<QString> chosen;
        for (const QString& id : set) {
            if (id.compare(listeningTo, Qt::CaseInsensitive) == 0 || !isMeetingApp(id))
                continue;
            // A set has no fixed iteration order; comparing the identifiers on equal rank, as with
            // two spellings of one app, keeps the answer the same from run to run.
            if (!chosen || rank(id) < rank(*chosen) || (rank(id) == rank(*chosen) && id < *chosen))
                chosen = id;
        }
        return chosen;
    };
    // An app both playing and recording is strong enough evidence to switch to, unless the user's
    // own pick would be overridden; then it is only offered.
    if (const auto b = best(inCall))
        return picked ? CallAudioHint::offer(*b) : CallAudioHint::switchTo(*b);
    // Playing alone may be any sound, so this is an offer even when nothing was picked.
    if (const auto b = best(playing))
        return CallAudioHint::offer(*b);
    return std::nullopt;
}

} // namespace AudioProcessList

} // namespace lumaret
