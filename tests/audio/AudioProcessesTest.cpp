/*
 * Pins down how audio processes are grouped under apps, how calls are recognised from them, and
 * which app and output device get chosen. The table tests call pure lookups. The list tests first
 * fill a fake inventory or sound server, then call static functions that take no such argument, so
 * the fake has to be alive before the first call. Results are derived in stages: process objects
 * become per-app sets or sorted sources, and the selection and hint tests start from such sets and
 * sources built by hand. Object ids in the expected values count up from 100 in the order the
 * processes were added.
 */
#include "audio/AudioProcesses.h"

#include "support/MeetingApps.h"
#include "support/FakeAudioInventory.h"
#include "support/FakeAudioSystem.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <limits>

using namespace lumaret;
using namespace lumaret::testing::apps;
using lumaret::testing::FakeAudioInventory;
using Hint = AudioProcessList::CallAudioHint;

namespace {

// Gives the expected values the type of the call audio sets, whose comparison ignores order.
QSet<QString> set(std::initializer_list<QString> ids) { return QSet<QString>(ids); }

// Keeps the order of the sources, so comparing the result with a list checks the sorting as well
// as the membership.
QStringList ids(const std::vector<AudioSource>& sources)
{
    QStringList out;
    for (const AudioSource& s : sources)
        out << s.bundleID;
    return out;
}

// Builds a source with one process. The meeting flag comes from the real table, so a test that
// needs a flag at odds with the table has to overwrite it afterwards.
AudioSource source(const QString& id, bool playing, const QString& name = {})
{
    return {id, name.isEmpty() ? id : name, 1, playing, AudioProcessList::isMeetingApp(id)};
}

} // namespace

// A process belongs to an app when its id equals the app's id or continues it after a dot, without
// regard to case. The dot is what keeps com.google.Chromex out of Chrome and teams2 out of teams.
// Safari is special: the WebKit GPU and WebContent processes count for it though they share no
// prefix with its id, while WebKit's Networking process does not.
TEST(AudioProcessTables, MatchingRule)
{
    struct Case {
        const char* process;
        const char* app;
        bool belongs;
    };
    const Case cases[] = {
        {"com.google.Chrome", "com.google.Chrome", true},
        {"COM.GOOGLE.CHROME.helper.renderer", "com.google.Chrome", true},
        {"com.google.Chromex", "com.google.Chrome", false},
        {"com.google", "com.google.Chrome", false},
        {"com.microsoft.teams2", "com.microsoft.teams", false},
        {"com.microsoft.teams.helper", "com.microsoft.teams", true},
        {"com.apple.WebKit.GPU", "com.apple.Safari", true},
        {"com.apple.WebKit.WebContent.42", "COM.APPLE.SAFARI", true},
        {"com.apple.WebKit.Networking", "com.apple.Safari", false},
        {"com.apple.WebKit.GPUx", "com.apple.Safari", false},
        {"com.apple.WebKit.GPU", "com.google.Chrome", false},
        {"", "com.google.Chrome", false},
    };
    // Streaming both ids into the failure message shows which row broke, since the rows share one
    // expectation.
    for (const Case& c : cases)
        EXPECT_EQ(AudioProcessList::belongsTo(QString::fromUtf8(c.process), QString::fromUtf8(c.app)), c.belongs)
            << c.process << " / " << c.app;
}

TEST(AudioProcessTables, MeetingAppsBrowsersRanksAndShortNames)
{
    // Thirteen entries give ranks 0 to 12, so an app added to or taken from the table changes this
    // count and may shift the ranks checked below.
    EXPECT_EQ(AudioProcessList::meetingApps().size(), 13);
    EXPECT_EQ(AudioProcessList::browsers().size(), 6);
    // The browsers have to be a subset of the meeting apps, or a browser would have no rank of its
    // own.
    for (const QString& b : AudioProcessList::browsers())
        EXPECT_TRUE(AudioProcessList::isMeetingApp(b)) << b.toStdString();

    EXPECT_TRUE(AudioProcessList::isMeetingApp(QStringLiteral("US.ZOOM.XOS")));
    EXPECT_TRUE(AudioProcessList::isMeetingApp(QStringLiteral("cisco-systems.spark")));
    // The table check wants the whole id, so a helper process is not itself a meeting app. Helpers
    // are tied to their app by the prefix rule instead.
    EXPECT_FALSE(AudioProcessList::isMeetingApp(QStringLiteral("us.zoom.xos.helper")));
    EXPECT_TRUE(AudioProcessList::isBrowser(QStringLiteral("com.apple.safari")));
    EXPECT_FALSE(AudioProcessList::isBrowser(zoom));

    EXPECT_EQ(AudioProcessList::rank(zoom), 0);
    EXPECT_EQ(AudioProcessList::rank(QStringLiteral("COM.GOOGLE.CHROME")), 1);
    EXPECT_EQ(AudioProcessList::rank(QStringLiteral("com.brave.Browser")), 6);
    EXPECT_EQ(AudioProcessList::rank(teams2), 7);
    EXPECT_EQ(AudioProcessList::rank(QStringLiteral("com.webex.meetingmanager")), 12);
    // An id outside the table gets the largest int, so it sorts behind each ranked app.
    EXPECT_EQ(AudioProcessList::rank(QStringLiteral("linux.mpv")), std::numeric_limits<int>::max());

    // The short-name lookup is exact, unlike the table checks.
    EXPECT_EQ(source(safari, false, QStringLiteral("Safari Browser")).shortName(), QStringLiteral("Safari"));
    EXPECT_EQ(source(QStringLiteral("com.apple.safari"), false, QStringLiteral("safari app")).shortName(),
              QStringLiteral("safari app"));
    // The given name "x" would come back if the lookup missed, so getting "Webex" proves that the
    // table's name wins over the source's own.
    EXPECT_EQ(source(QStringLiteral("Cisco-Systems.Spark"), false, QStringLiteral("x")).shortName(), QStringLiteral("Webex"));
    EXPECT_EQ(source(QStringLiteral("company.thebrowser.Browser"), false, QStringLiteral("x")).shortName(), QStringLiteral("Arc"));
    EXPECT_EQ(source(QStringLiteral("linux.mpv"), true, QStringLiteral("mpv")).shortName(), QStringLiteral("mpv"));

    // Equality and hashing cover every field.
    AudioSource a = source(zoom, true, QStringLiteral("Zoom"));
    AudioSource b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Only the process count differs now. The hashes are not compared again, because unequal
    // values may share a hash.
    b.processCount = 2;
    EXPECT_NE(a, b);
}

// Turns what a sound stream says about itself into an app id. A known binary gives the table's id,
// an unknown one gives "linux." plus the binary, so "mpv" becomes "linux.mpv", and the name is
// used when the binary is empty. With nothing to go on the result is empty, not a bare "linux."
// prefix.
TEST(AudioProcessTables, StreamIdentity)
{
    struct Case {
        const char* binary;
        const char* applicationId;
        const char* applicationName;
        const char* expected;
    };
    const Case cases[] = {
        {"zoom", "", "ZOOM VoiceEngine", "us.zoom.xos"},
        {"chrome", "", "Google Chrome", "com.google.Chrome"},
        {"chromium", "", "Chromium", "com.google.Chrome"},
        {"firefox-esr", "", "Firefox", "org.mozilla.firefox"},
        {"teams-for-linux", "", "Chromium", "com.microsoft.teams2"},
        {"CiscoCollabHost", "", "", "Cisco-Systems.Spark"},
        // The binary comes first; a name identifies the app only when the binary does not.
        {"firefox-bin", "", "Firefox", "org.mozilla.firefox"},
        {"", "", "Chromium", "com.google.Chrome"},
        // An Electron app outside the table is itself, not the browser whose engine it names.
        {"discord", "", "Chromium", "linux.discord"},
        {"signal-desktop", "chromium", "Chromium", "linux.signal-desktop"},
        {"mpv", "", "mpv Media Player", "linux.mpv"},
        {"", "", "", ""},
    };
    // The expected id is a C string, so the result is converted to std::string to compare the text
    // and not a pointer.
    for (const Case& c : cases)
        EXPECT_EQ(bundleIdForStream(QString::fromUtf8(c.binary), QString::fromUtf8(c.applicationId),
                                    QString::fromUtf8(c.applicationName))
                      .toStdString(),
                  c.expected)
            << c.binary << " / " << c.applicationName;
}

// The code is read from its highest byte down: 0x70, 0x72, 0x73, 0x23 give p, r, s, #. Reading the
// bytes in memory order would reverse the text on a little-endian machine.
TEST(AudioProcessTables, FourCharacterCodes)
{
    EXPECT_EQ(CoreAudioProperty::fourCC(0x70727323), QStringLiteral("prs#"));
    EXPECT_EQ(CoreAudioProperty::fourCC(0x77686174), QStringLiteral("what"));
    // Bytes above 0x7F decode as Mac OS Roman.
    EXPECT_EQ(CoreAudioProperty::fourCC(0xA5A78EF0), QString::fromUtf8("\u2022\u00DF\u00E9") + QChar(0xF8FF));
}

// Processes with a pid of zero or less are dropped, and so is the calling process, whose own sound
// must not pass for another app's. An empty id is no reason to drop an object at this stage.
TEST(AudioProcessList, ProcessObjectsSkipOwnAndInvalidProcesses)
{
    FakeAudioInventory inventory;
    inventory.add(zoom, true, false, 10);
    inventory.add(chrome, true, false, 0);
    inventory.add(chrome, true, false, -3);
    // Plays and records under the test's own pid, so only the pid check can keep it out.
    inventory.add(slack, true, true, qint32(QCoreApplication::applicationPid()));
    inventory.add(QString(), false, true, 11);
    const auto objects = AudioProcessList::processObjects();
    // Stops the test on a wrong size, because the next lines index into the list.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0], (AudioProcessObject{100, 10, zoom, true, false}));
    // The three dropped processes used up ids 101 to 103, which is why the second survivor is 104.
    EXPECT_EQ(objects[1], (AudioProcessObject{104, 11, QString(), false, true}));
}

// Each process is credited to its app first, and the sets are formed per app. An app is in a call
// when it both records and plays, even if two different processes do so.
TEST(AudioProcessList, CallAudioSets)
{
    FakeAudioInventory inventory;
    // Chrome records in one helper and plays in another.
    inventory.add(chrome + QStringLiteral(".helper"), false, true);
    // The two flags are playing, then recording. Neither Chrome helper does both, so a check made
    // process by process would miss this call.
    inventory.add(chrome + QStringLiteral(".helper.Renderer"), true, false);
    // Safari's WebKit processes count for Safari whether or not Safari runs.
    inventory.add(QStringLiteral("com.apple.WebKit.GPU"), true, false);
    inventory.add(QStringLiteral("com.apple.WebKit.WebContent"), false, true);
    // Teams 2 is not classic Teams; idle processes count for nothing.
    inventory.add(teams2, true, false);
    inventory.add(slack, false, false);
    // Differs in case from the table's id, yet the expected set holds the table's spelling.
    inventory.add(QStringLiteral("us.zoom.XOS"), false, true);
    // Records and plays, but is outside the tables, so it stays out of the sets until it is named
    // through the argument below.
    inventory.add(QStringLiteral("linux.obs"), true, true);
    // If the test's own process were counted, zoom would also be playing and therefore in a call.
    inventory.add(zoom, true, true, qint32(QCoreApplication::applicationPid()));

    const auto facts = AudioProcessList::callAudio();
    EXPECT_EQ(facts.onMicrophone, set({chrome, safari, zoom}));
    EXPECT_EQ(facts.playing, set({chrome, safari, teams2}));
    // Teams 2 only plays and Zoom only records, so neither is in a call.
    EXPECT_EQ(facts.inCall, set({chrome, safari}));

    // `also` brings an app outside the tables under watch; a table app keeps its own spelling.
    const auto withAlso = AudioProcessList::callAudio(QStringLiteral("linux.obs"));
    EXPECT_EQ(withAlso.inCall, set({chrome, safari, QStringLiteral("linux.obs")}));
    const auto withTableAlso = AudioProcessList::callAudio(QStringLiteral("US.ZOOM.XOS"));
    EXPECT_EQ(withTableAlso.onMicrophone, set({chrome, safari, zoom}));

    // From here the inventory holds nothing for the readers, and each of them returns an empty
    // result although the processes were added.
    inventory.failing = true;
    EXPECT_EQ(AudioProcessList::callAudio(), AudioProcessList::CallAudio{});
    EXPECT_TRUE(AudioProcessList::sources().empty());
    EXPECT_TRUE(AudioProcessList::objectIDs(chrome).empty());
}

// The read functions return an optional so that callers can tell "no answer" from "no streams".
// With unanswered set they return no value, and with failing set they return a value that is
// empty.
TEST(AudioProcessList, AReadThatLearntNothingIsNotAServerWithoutStreams)
{
    FakeAudioInventory inventory;
    inventory.add(zoom, true, true);
    // Guards the dereference on the next line, which would be undefined without a value.
    ASSERT_TRUE(AudioProcessList::readCallAudio());
    EXPECT_EQ(AudioProcessList::readCallAudio()->inCall, set({zoom}));

    // A server that has not answered tells nothing; one that is gone holds no app's streams.
    inventory.unanswered = true;
    EXPECT_FALSE(AudioProcessList::readProcessObjects());
    EXPECT_FALSE(AudioProcessList::readCallAudio());
    // The plain call has no way to report a missing answer and falls back to empty sets. Code that
    // must not take silence for the end of a call needs the read variant.
    EXPECT_EQ(AudioProcessList::callAudio(), AudioProcessList::CallAudio{});
    inventory.unanswered = false;
    inventory.failing = true;
    ASSERT_TRUE(AudioProcessList::readCallAudio());
    EXPECT_EQ(*AudioProcessList::readCallAudio(), AudioProcessList::CallAudio{});
    EXPECT_TRUE(AudioProcessList::readProcessObjects()->empty());
}

// Lists the ids of the processes that belong to an app, in inventory order, whether they play,
// record or idle. The prefix rule ignores case, so the lower-case Chrome helper is found as 102.
TEST(AudioProcessList, ObjectIdsOfAnAppWhateverTheirState)
{
    FakeAudioInventory inventory;
    inventory.add(chrome, false, false);
    inventory.add(zoom, true, true);
    inventory.add(QStringLiteral("com.google.chrome.helper"), true, false);
    inventory.add(QStringLiteral("com.apple.WebKit.GPU"), true, false);
    EXPECT_EQ(AudioProcessList::objectIDs(chrome), (std::vector<quint32>{100, 102}));
    // Safari itself was never added, yet its WebKit process is found under its id.
    EXPECT_EQ(AudioProcessList::objectIDs(safari), (std::vector<quint32>{103}));
    EXPECT_TRUE(AudioProcessList::objectIDs(teams).empty());
}

// Processes are attributed to running apps, counted there, filtered and then sorted. A process
// without an app survives only if it plays, while an app with a silent process is kept. Playing
// sources come first, and within the playing and the silent group meeting apps go by rank, ahead
// of the others by name.
TEST(AudioProcessList, SourcesAttributeFilterAndSort)
{
    FakeAudioInventory inventory;
    // Starts with Chrome's id and a dot, so its processes match both apps, and the variant has to
    // win for the counts below to hold.
    const QString variant = chrome + QStringLiteral(".canary");
    inventory.app(chrome, QStringLiteral("Google Chrome"), 1);
    inventory.app(variant, QStringLiteral("Chrome Canary"), 2);
    // No display name, so the source falls back to the id as its name.
    inventory.app(safari, QString(), 3);
    inventory.app(slack, QStringLiteral("Slack"), 4);
    inventory.app(zoom, QStringLiteral("zoom.us"), 5);
    inventory.app(QStringLiteral("linux.gimp"), QStringLiteral("GIMP"), 6);
    inventory.app(QStringLiteral("linux.daemon"), QStringLiteral("Helper Daemon"), 7, false);
    inventory.app(QStringLiteral("com.apple.Music"), QStringLiteral("Music"), 8);
    // An app with an empty id must not attract the process with an empty id added below.
    inventory.app(QString(), QStringLiteral("Nameless"), 9);

    inventory.add(chrome + QStringLiteral(".helper"), true, false);     // Chrome
    inventory.add(variant + QStringLiteral(".helper"), false, false);   // the variant: longest id wins
    inventory.add(chrome, false, true);                                 // Chrome again
    inventory.add(QStringLiteral("com.apple.WebKit.GPU"), true, false); // Safari, playing
    inventory.add(slack, false, true);                                  // an app, not playing: kept
    inventory.add(QStringLiteral("linux.mpv"), true, false, 7);         // no app; named by its pid's app
    inventory.add(QStringLiteral("linux.beep"), true, false, 77);       // no app, no name
    inventory.add(QStringLiteral("linux.quiet"), false, false);         // no app, silent: dropped
    inventory.add(QString(), true, false);                              // no identifier: dropped
    // Dropped although a running app has this very id. Safari shares the com.apple. prefix and is
    // still listed.
    inventory.add(QStringLiteral("com.apple.Music"), true, false);      // com.apple.: dropped
    inventory.add(QStringLiteral("COM.APPLE.coreaudiod"), true, false); // in any case
    inventory.add(QStringLiteral("linux.gimp"), false, false);
    inventory.add(QStringLiteral("us.zoom.xos"), false, false);

    const auto sources = AudioProcessList::sources();
    // Chrome and Safari play and are ranked. "Helper Daemon" sorts before "linux.beep", so mpv
    // precedes beep, though their ids would sort the other way. Among the silent ones Zoom and
    // Slack come by rank, then "Chrome Canary" and "GIMP" by name.
    EXPECT_EQ(ids(sources), (QStringList{chrome, safari, QStringLiteral("linux.mpv"), QStringLiteral("linux.beep"),
                                        zoom, slack, variant, QStringLiteral("linux.gimp")}));
    const auto find = [&](const QString& id) {
        return *std::find_if(sources.begin(), sources.end(), [&](const AudioSource& s) { return s.bundleID == id; });
    };
    // The count of 2 is the helper plus Chrome's main process. It would be 3 if the variant's
    // helper were credited here too.
    EXPECT_EQ(find(chrome), (AudioSource{chrome, QStringLiteral("Google Chrome"), 2, true, true}));
    // Being a meeting app takes the exact table id, so the variant does not inherit the flag from
    // Chrome.
    EXPECT_EQ(find(variant), (AudioSource{variant, QStringLiteral("Chrome Canary"), 1, false, false}));
    EXPECT_EQ(find(safari), (AudioSource{safari, safari, 1, true, true}));
    EXPECT_EQ(find(QStringLiteral("linux.mpv")).name, QStringLiteral("Helper Daemon"));
    EXPECT_EQ(find(QStringLiteral("linux.beep")).name, QStringLiteral("linux.beep"));
    // Recording does not count as playing, so Slack is listed as silent.
    EXPECT_EQ(find(slack), (AudioSource{slack, QStringLiteral("Slack"), 1, false, true}));
}

// Covers the orderings that attribution and sorting fall back on when ids or names are close. The
// processes are added out of order, so a result left in inventory order would fail.
TEST(AudioProcessList, SourcesTiesAndNameOrder)
{
    FakeAudioInventory inventory;
    // Two running apps whose ids differ only in case: the earlier one takes the process.
    inventory.app(QStringLiteral("org.Example.Player"), QStringLiteral("First"), 1);
    inventory.app(QStringLiteral("org.example.player"), QStringLiteral("Second"), 2);
    inventory.add(QStringLiteral("org.example.PLAYER.worker"), true, false);
    // Outside the table, names sort without regard to case.
    inventory.app(QStringLiteral("linux.b"), QStringLiteral("beta"), 3);
    inventory.app(QStringLiteral("linux.a"), QStringLiteral("Alpha"), 4);
    // A case-sensitive sort would put "Charlie" before "beta", because capitals come first in
    // Unicode.
    inventory.app(QStringLiteral("linux.c"), QStringLiteral("Charlie"), 5);
    inventory.add(QStringLiteral("linux.c"), false, false);
    inventory.add(QStringLiteral("linux.a"), false, false);
    inventory.add(QStringLiteral("linux.b"), false, false);
    // Two playing meeting apps: the lower rank first.
    inventory.add(teams2, true, true);
    inventory.add(firefox, true, true);
    inventory.add(zoom, true, true);
    const auto sources = AudioProcessList::sources();
    // Playing puts the player ahead of the silent apps, but it has no rank and so follows the
    // three meeting apps.
    EXPECT_EQ(ids(sources), (QStringList{zoom, firefox, teams2, QStringLiteral("org.Example.Player"),
                                        QStringLiteral("linux.a"), QStringLiteral("linux.b"), QStringLiteral("linux.c")}));
}

// The steps run in a fixed order: a playing meeting app, the last used source if it is a
// candidate, the first candidate, any playing source, and then the last used source whatever it
// is. Candidates are meeting apps and browsers. A single silent source outside the tables is not
// chosen unless it was the last used.
TEST(AudioProcessList, DefaultSelectionSteps)
{
    const AudioSource zoomPlaying = source(zoom, true);
    const AudioSource chromeQuiet = source(chrome, false);
    const AudioSource slackQuiet = source(slack, false);
    const AudioSource mpvPlaying = source(QStringLiteral("linux.mpv"), true);
    const AudioSource gimpQuiet = source(QStringLiteral("linux.gimp"), false);
    struct Case {
        const char* what;
        std::vector<AudioSource> sources;
        std::optional<QString> lastUsed;
        std::optional<AudioSource> expected;
    };
    // In the third row the upper-case id fails the exact match on Slack, so the choice falls to
    // Chrome, the first candidate listed, ahead of mpv although mpv is playing.
    const Case cases[] = {
        {"a playing meeting app beats the last used", {mpvPlaying, zoomPlaying, slackQuiet}, slack, zoomPlaying},
        {"last used meeting app next", {mpvPlaying, chromeQuiet, slackQuiet}, slack, slackQuiet},
        {"last used matches exactly", {mpvPlaying, chromeQuiet, slackQuiet}, QStringLiteral("COM.TINYSPECK.SLACKMACGAP"), chromeQuiet},
        {"last used outside the tables gives way to a candidate", {mpvPlaying, chromeQuiet, gimpQuiet}, QStringLiteral("linux.gimp"), chromeQuiet},
        {"any playing source", {gimpQuiet, mpvPlaying}, QStringLiteral("linux.gimp"), mpvPlaying},
        {"the last used when nothing else fits", {gimpQuiet}, QStringLiteral("linux.gimp"), gimpQuiet},
        {"nothing at all", {gimpQuiet}, QStringLiteral("linux.absent"), std::nullopt},
        {"nothing without last used", {gimpQuiet}, std::nullopt, std::nullopt},
        {"empty list", {}, zoom, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioProcessList::defaultSelection(c.sources, c.lastUsed), c.expected) << c.what;

    // A browser counts as a candidate even when its record says it is not a meeting app.
    AudioSource oddBrowser = source(firefox, false);
    // Puts the record at odds with the table, so only the browser check can make Firefox a
    // candidate ahead of the playing mpv.
    oddBrowser.isMeetingApp = false;
    EXPECT_EQ(AudioProcessList::defaultSelection({mpvPlaying, oddBrowser}, std::nullopt), oddBrowser);
}

// A captured app that holds the microphone ends the matter with no hint. Otherwise the meeting app
// in a call with the lowest rank is a switch, softened to an offer when the user picked the source
// by hand. Failing that, the lowest-ranked playing meeting app other than the captured one is
// offered, never switched to.
TEST(AudioProcessList, HintCases)
{
    struct Case {
        const char* what;
        QString listeningTo;
        bool picked;
        QSet<QString> inCall, onMicrophone, playing;
        std::optional<Hint> expected;
    };
    const QString mpv = QStringLiteral("linux.mpv");
    // The sets have no order, so rank alone makes the answer repeatable. Ids are compared without
    // regard to case: the first row finds Chrome on the microphone in capitals, and the sixth
    // passes over Zoom and offers Slack.
    const Case cases[] = {
        {"captured app on the microphone", chrome, false, set({zoom}), set({zoom, QStringLiteral("COM.GOOGLE.CHROME")}), set({zoom}), std::nullopt},
        {"another app in a call: switch", chrome, false, set({zoom}), set({zoom}), set({zoom, chrome}), Hint::switchTo(zoom)},
        {"picked by hand: offer", chrome, true, set({zoom}), set({zoom}), set({zoom}), Hint::offer(zoom)},
        {"lowest rank wins", mpv, false, set({teams2, firefox, zoom}), set({teams2, firefox, zoom}), set({teams2, firefox, zoom}), Hint::switchTo(zoom)},
        {"browsers before Teams", mpv, false, set({teams2, firefox}), set({teams2, firefox}), set({teams2, firefox}), Hint::switchTo(firefox)},
        {"not the captured app", QStringLiteral("US.ZOOM.XOS"), false, {}, {}, set({zoom, slack}), Hint::offer(slack)},
        {"only playing: offer", mpv, false, {}, {}, set({slack, chrome}), Hint::offer(chrome)},
        {"only playing, picked: offer", mpv, true, {}, {}, set({slack}), Hint::offer(slack)},
        {"non-meeting apps are never hinted", zoom, false, set({mpv}), set({mpv}), set({mpv}), std::nullopt},
        {"in-call non-meeting app falls through to playing", zoom, false, set({mpv}), set({mpv}), set({mpv, teams}), Hint::offer(teams)},
        {"nothing", zoom, false, {}, {}, {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioProcessList::hint(c.listeningTo, c.picked, c.inCall, c.onMicrophone, c.playing), c.expected) << c.what;
}

// Picks the device to listen on from those the app plays to. Virtual devices are set aside unless
// nothing else remains, then the current device is kept if it is among the rest, and otherwise the
// first one is taken. An app that plays to nothing keeps the current device, or gets the default
// output when the current one is 0, meaning none.
TEST(AudioProcessList, ListeningDevice)
{
    struct Case {
        const char* what;
        std::vector<quint32> playingTo;
        QSet<quint32> virtualDevices;
        quint32 macOutput, current, expected;
    };
    // With {9, 7} and 9 virtual, only 7 remains and is chosen. With {7, 8} and current 3, the
    // current device is no match, so the first, 7, is taken even though the default output is 5.
    const Case cases[] = {
        {"only the default output", {5}, {}, 5, 0, 5},
        {"a virtual and a real device: the real one", {9, 7}, {9}, 5, 0, 7},
        {"only virtual devices count as real then", {9}, {9}, 5, 0, 9},
        {"plays to nothing: keep the live current device", {}, {}, 5, 7, 7},
        {"plays to nothing and no current device", {}, {}, 5, 0, 5},
        {"current is among the others", {7, 8}, {}, 5, 8, 8},
        {"current not among them: the first", {7, 8}, {}, 5, 3, 7},
        {"default output and current elsewhere", {5}, {}, 5, 7, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioProcessList::listeningDevice(c.playingTo, c.virtualDevices, c.macOutput, c.current), c.expected) << c.what;
}

// Joins the two fakes: object ids lead to pids through the inventory, and pids lead to sinks
// through the server's streams.
TEST(AudioProcessList, OutputDevicesAndVirtualOnes)
{
    FakeAudioInventory inventory;
    inventory.add(QStringLiteral("us.zoom.xos"), true, false, 41);
    inventory.add(QStringLiteral("us.zoom.xos"), true, true, 42);
    inventory.add(QStringLiteral("com.google.Chrome"), true, false, 43);
    lumaret::testing::FakeAudioSystem server;
    auto sinkInput = [](quint32 index, quint32 sink, qint32 pid) {
        AudioStreamInfo s;
        s.index = index;
        s.device = sink;
        s.pid = pid;
        return s;
    };
    // Pid 41 plays to 3, 7 and 0, pid 42 to 7, and pid 43 belongs to Chrome. The repeated 7 tests
    // that devices are listed once, and the 0 that a stream without a device is left out.
    server.playing = {sinkInput(1, 7, 42), sinkInput(2, 3, 41), sinkInput(3, 7, 41), sinkInput(4, 9, 43), sinkInput(5, 0, 41)};
    AudioSinkInfo hardware, loopback;
    hardware.index = 7;
    hardware.isHardware = true;
    loopback.index = 3;
    server.sinkList = {hardware, loopback};

    // This local hides the id constant of the same name, so the id is written out here.
    const std::vector<quint32> zoom = AudioProcessList::objectIDs(QStringLiteral("us.zoom.xos"));
    ASSERT_EQ(zoom, (std::vector<quint32>{100, 101}));
    // Distinct, never device 0, nothing of another app; the processes in the order given (the
    // server lists pid 42's stream first), each one's devices in the server's order.
    EXPECT_EQ(AudioProcessList::outputDevices(zoom), (std::vector<quint32>{3, 7}));
    // Object 101 is pid 42, which gives 7. Object 100 then adds 3, and its own 7 is already
    // listed.
    EXPECT_EQ(AudioProcessList::outputDevices({101, 100}), (std::vector<quint32>{7, 3}));
    EXPECT_TRUE(AudioProcessList::outputDevices({}).empty());
    // Sink 7 is hardware, and 9 is not in the sink list at all. Only a known sink that is not
    // hardware counts as virtual.
    EXPECT_EQ(AudioProcessList::virtualDevices({7, 3, 9}), (QSet<quint32>{3}));

    // The inventory still knows the processes, so the empty results come from the server alone.
    server.serverDown = true;
    EXPECT_TRUE(AudioProcessList::outputDevices(zoom).empty());
    EXPECT_TRUE(AudioProcessList::virtualDevices({7, 3}).isEmpty());
}
