// The start-session model's rules: what it is made with, who, filling from a meeting, the audio
// source, when a start may go ahead, and the sign-in.

#include "StartSessionKit.h"

#include "peers/BackendOAuthRoutes.h"
#include "platform/Defaults.h"

#include <QSignalSpy>
#include <QTimer>

namespace lumaret {
namespace {

using namespace lumaret::testing;

// Adds nothing to StartSessionFixture. The clock, calendar, backend and newModel() that the tests
// below share are inherited, and the class gives these tests a suite name of their own.
class StartSessionModelRules : public StartSessionFixture { };

TEST_F(StartSessionModelRules, IsMadeFromTheSettings)
{
    // One row of stored settings and what a model made from them must report. An empty optional
    // leaves its key unwritten, so the first row checks the fallbacks: pilot mode, a quick brief
    // and "en".
    struct Case {
        std::optional<bool> localDevelopment;
        std::optional<QString> callLanguage;
        bool pilot;
        StartSessionModel::BriefSource briefSource;
        // A stored "detect" comes out as an empty language, which is not the same as a missing
        // key: that gives "en".
        QString language;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, StartSessionModel::BriefSource::quick, QStringLiteral("en")},
        {false, QStringLiteral("detect"), true, StartSessionModel::BriefSource::quick, QString()},
        {true, QStringLiteral("en"), false, StartSessionModel::BriefSource::prepared, QStringLiteral("en")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pilot);
        // Drops what the row before stored. Without this an empty optional would mean "same as the
        // last row" instead of "not set", and the result would hang on the order of the rows.
        resetDefaults();
        if (c.localDevelopment)
            Defaults::shared().set(StartSessionModel::kLocalDevelopmentKey, *c.localDevelopment);
        if (c.callLanguage)
            Defaults::shared().set(AppSettings::kCallLanguageKey, *c.callLanguage);
        // Stored after the reset and before the model is made, so that pilotObjective() can pick
        // it up. It is expected in the local development row too.
        AppSettings::setStandingObjective(QStringLiteral("Learn how teams plan"));
        const StartSessionModel& model = newModel();
        EXPECT_EQ(model.pilot, c.pilot);
        EXPECT_EQ(model.briefSource(), c.briefSource);
        EXPECT_EQ(model.language(), c.language);
        EXPECT_EQ(model.pilotObjective(), QStringLiteral("Learn how teams plan"));
        EXPECT_FALSE(model.clientCallID);
        EXPECT_FALSE(model.busy());
    }
    EXPECT_EQ(StartSessionModel::rawValue(StartSessionModel::BriefSource::prepared), QStringLiteral("Prepared brief"));
    EXPECT_EQ(StartSessionModel::rawValue(StartSessionModel::BriefSource::quick), QStringLiteral("Quick brief"));
}

TEST_F(StartSessionModelRules, WhoIsSplitAtTheLastCommaAndLooksUpMeetings)
{
    struct Case {
        QString who, participant, company;
    };
    // The parts are trimmed after the split. A comma at the end leaves the company empty and a
    // comma at the start leaves the participant empty; text without a comma is all participant.
    const Case cases[] = {
        {QStringLiteral("Ann Lee, Bob Ray, Acme"), QStringLiteral("Ann Lee, Bob Ray"), QStringLiteral("Acme")},
        {QStringLiteral("  Ann Lee \n"), QStringLiteral("Ann Lee"), QString()},
        {QStringLiteral("Ann,"), QStringLiteral("Ann"), QString()},
        {QStringLiteral(", Acme"), QString(), QStringLiteral("Acme")},
        {QString(), QString(), QString()},
    };
    // One model takes all the rows, so each also proves that the parts of the previous text are
    // replaced: after "Acme" in the first row, the second must bring the company back to empty.
    StartSessionModel& model = newModel();
    const CustomerCall found = meeting(time->now(), {guest(QStringLiteral("Ann Lee"), QStringLiteral("ann@ext.com"))});
    // The fake calendar is keyed by the whole text, company included. A lookup with just the
    // participant part would miss this entry.
    calendar->around[QStringLiteral("Ann Lee, Bob Ray, Acme")] = {found};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who.toStdString());
        model.setWho(c.who);
        EXPECT_EQ(model.participant(), c.participant);
        EXPECT_EQ(model.company(), c.company);
        EXPECT_EQ(calendar->asked.last(), c.who); // asked with the text as typed
    }
    model.setWho(QStringLiteral("Ann Lee, Bob Ray, Acme"));
    EXPECT_EQ(model.meetings(), std::vector<CustomerCall>{found});
    // A text that finds no meeting has to empty the list, not leave the meeting found by the
    // previous text on offer.
    model.setWho(QStringLiteral("Nobody"));
    EXPECT_TRUE(model.meetings().empty());
}

TEST_F(StartSessionModelRules, PrefillFromACalendarMeeting)
{
    CustomerCall call = meeting(time->now(), {guest(QStringLiteral("Ann Lee"), QStringLiteral("ann@ext.com")),
                                              guest(QStringLiteral("Bob Ray"), QStringLiteral("bob@ext.com"))});
    call.goal = QStringLiteral("  Learn their budget ");
    // The rest of the test depends on this comma. Typed through setWho(), the same text would
    // split into participant "Ann Lee" and company "Bob Ray"; prefill() must keep both names as
    // the participant.
    ASSERT_EQ(call.participant, QStringLiteral("Ann Lee, Bob Ray"));

    // The meeting's goal fills in an objective that is empty or just white space, and is copied
    // with its own spaces. Any other typed text wins over the goal.
    struct Case {
        QString typedObjective;
        QString objective;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("  Learn their budget ")}, // untrimmed
        {QStringLiteral(" \n "), QStringLiteral("  Learn their budget ")},
        {QStringLiteral("My own"), QStringLiteral("My own")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typedObjective.toStdString());
        StartSessionModel& model = newModel();
        model.setObjective(c.typedObjective);
        // Stands for an earlier prefill from a noticed call. Filling from a calendar meeting must
        // clear it, so that the model does not refer to both.
        model.noticedKey = QStringLiteral("mic|us.zoom.xos|1");
        // The calendar is shared by the rows, so its record is emptied right before prefill().
        // What is then found in it can come from prefill() alone, which sets who without looking
        // up meetings.
        calendar->asked.clear();
        model.prefill(call);
        EXPECT_EQ(model.calendarCall(), call);
        EXPECT_EQ(model.who(), call.label());
        EXPECT_EQ(model.participant(), QStringLiteral("Ann Lee, Bob Ray")); // not split at its comma
        EXPECT_EQ(model.company(), QString());
        EXPECT_TRUE(model.meetings().empty());
        EXPECT_TRUE(calendar->asked.isEmpty());
        EXPECT_EQ(model.objective(), c.objective);
        EXPECT_FALSE(model.noticedKey);
        EXPECT_EQ(model.namedMeeting(), call);
    }

    // With a company, the meeting's company; editing who afterwards parses the typed text.
    call.company = QStringLiteral("Ext");
    StartSessionModel& model = newModel();
    model.prefill(call);
    EXPECT_EQ(model.company(), QStringLiteral("Ext"));
    // The added comma is now the last one, so the typed "Other" replaces the meeting's "Ext" as
    // company.
    model.setWho(model.who() + QStringLiteral(", Other"));
    EXPECT_EQ(model.company(), QStringLiteral("Other"));
    // The two accessors part here: calendarCall() still gives the meeting the model was filled
    // from, while namedMeeting() gives it up once who no longer reads as it was filled in.
    EXPECT_EQ(model.calendarCall(), call);
    EXPECT_FALSE(model.namedMeeting());
}

TEST_F(StartSessionModelRules, PrefillFromANoticedCallSelectsItsAppOnly)
{
    const CustomerCall noticed = CustomerCall::detected(kZoom, time->now());
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed);
        StartSessionModel& model = newModel();
        // Chrome is playing in both rows and is the default choice, so a selected Zoom can come
        // from nothing but the prefill. When Zoom is not listed, the default has to stay.
        model.refreshSources(listed ? std::vector<AudioSource>{source(kChrome, true), source(kZoom)}
                                    : std::vector<AudioSource>{source(kChrome, true)});
        model.setObjective(QStringLiteral("typed"));
        model.setWho(QStringLiteral("Ann"));
        model.prefill(noticed);
        EXPECT_EQ(model.noticedKey, noticed.key);
        EXPECT_EQ(model.selectedSourceID(), listed ? kZoom : kChrome);
        // Selecting the call's app raises the same flag as selectSource(), which keeps a later
        // refresh from replacing it while it is listed. With no match the flag stays down and the
        // default rule remains in charge.
        EXPECT_EQ(model.userPickedSource, listed);
        // Unlike a calendar meeting, a noticed call leaves the typed who and objective alone.
        EXPECT_EQ(model.who(), QStringLiteral("Ann"));
        EXPECT_FALSE(model.calendarCall());
        EXPECT_EQ(model.objective(), QStringLiteral("typed"));
    }

    // A calendar meeting that names its app selects it too, and is filled from as usual.
    CustomerCall call = meeting(time->now(), {guest(QStringLiteral("Ann"), QStringLiteral("ann@ext.com"))});
    call.app = kZoom;
    StartSessionModel& model = newModel();
    model.refreshSources({source(kChrome, true), source(kZoom)});
    model.prefill(call);
    EXPECT_EQ(model.selectedSourceID(), kZoom);
    EXPECT_EQ(model.calendarCall(), call);
    EXPECT_FALSE(model.noticedKey);
}

TEST_F(StartSessionModelRules, IsCalendarCallFromTenMinutesBeforeUntilItsEnd)
{
    const QDateTime now = time->now();
    struct Case {
        qint64 startsIn; // seconds
        bool expected;
    };
    // The rows fit a meeting of 30 minutes. The early edge is included: 600 seconds ahead counts,
    // 601 does not. The end is excluded: a start 1800 seconds ago ends exactly now and is out, one
    // 1799 seconds ago has a second left and is in.
    const Case cases[] = {
        {-20 * 60, true}, {11 * 60, false}, {600, true}, {601, false}, {-30 * 60, false}, {-30 * 60 + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startsIn);
        StartSessionModel& model = newModel();
        model.prefill(meeting(now.addSecs(c.startsIn), {guest(QStringLiteral("Ann"), QStringLiteral("ann@ext.com"))}));
        EXPECT_EQ(model.isCalendarCall(), c.expected);
        // Time alone is not enough: another name in who ends the match, even for the rows that
        // were within the span.
        model.setWho(QStringLiteral("Someone else"));
        EXPECT_FALSE(model.isCalendarCall());
    }
}

TEST_F(StartSessionModelRules, TheDefaultSourceGivesWayToThePicked)
{
    // Has to be stored before the refresh below, where it makes Slack win over Zoom, which comes
    // earlier in the list.
    Defaults::shared().set(StartSessionModel::kLastAudioSourceKey, kSlack);
    StartSessionModel& model = newModel();
    QSignalSpy selected(&model, &StartSessionModel::selectedSourceChanged);

    // Not playing: the last used meeting app.
    model.refreshSources({source(kEditor), source(kZoom), source(kSlack)});
    EXPECT_EQ(model.selectedSourceID(), kSlack);
    EXPECT_FALSE(model.userPickedSource);
    // Going from no source to Slack is announced once, with no signal for a passing choice in
    // between.
    EXPECT_EQ(selected.count(), 1);

    // The user picks Zoom; a browser starting to play does not take over while Zoom is listed.
    model.selectSource(kZoom);
    EXPECT_TRUE(model.userPickedSource);
    model.refreshSources({source(kChrome, true), source(kZoom), source(kSlack)});
    EXPECT_EQ(model.selectedSourceID(), kZoom);
    EXPECT_TRUE(model.userPickedSource);

    // Zoom leaves the list: the pick is forgotten and the default rule chooses.
    model.refreshSources({source(kChrome, true), source(kSlack)});
    EXPECT_EQ(model.selectedSourceID(), kChrome);
    EXPECT_FALSE(model.userPickedSource);

    // Nothing to choose from.
    model.refreshSources({});
    EXPECT_FALSE(model.selectedSourceID());
    EXPECT_FALSE(model.selectedSource());
}

TEST_F(StartSessionModelRules, SourcesAreGroupedForTheViews)
{
    StartSessionModel& model = newModel();
    model.refreshSources({source(kEditor), source(kZoom, true), source(kChrome), source(kSlack),
                          source(QStringLiteral("linux.vlc"))});
    // The editor is neither a browser nor a call app and is not playing. Being selected keeps it
    // in the short list of other apps, while the unselected player shows up after
    // setShowAllApps(true).
    model.selectSource(kEditor);
    auto ids = [](const std::vector<AudioSource>& sources) {
        QStringList list;
        for (const AudioSource& s : sources)
            list << s.bundleID;
        return list;
    };
    EXPECT_EQ(ids(model.playingSources()), QStringList{kZoom});
    EXPECT_EQ(ids(model.browserSources()), QStringList{kChrome});
    // Zoom is missing here because it is playing: a source is listed in one group, and playing
    // comes before its kind.
    EXPECT_EQ(ids(model.callAppSources()), QStringList{kSlack});
    EXPECT_EQ(ids(model.otherSources()), QStringList{kEditor});
    model.setShowAllApps(true);
    EXPECT_EQ(ids(model.otherSources()), (QStringList{kEditor, QStringLiteral("linux.vlc")}));
    EXPECT_EQ(model.property("otherSources").toList().size(), 2);
}

TEST_F(StartSessionModelRules, WhenAStartMayGoAhead)
{
    struct Case {
        const char* name;
        bool signedIn;
        std::optional<QString> source;
        QString who;
        // A quiet start asks for more than a start: an app that is neither a browser nor a call
        // app, such as the editor, can be started but not quietly. An empty who hinders neither.
        bool canStart, canStartQuietly;
    };
    const Case cases[] = {
        {"signed out", false, kZoom, QStringLiteral("Ann"), false, false},
        {"no source", true, std::nullopt, QStringLiteral("Ann"), false, false},
        {"empty who", true, kZoom, QString(), true, true},
        {"browser", true, kChrome, QString(), true, true},
        {"other app", true, kEditor, QStringLiteral("Ann"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signInAs(c.signedIn ? std::optional<QString>(QStringLiteral("me@acme.com")) : std::nullopt);
        StartSessionModel& model = newModel();
        model.refreshSources({source(kEditor), source(kChrome), source(kZoom)});
        // The first refresh already selects a default, so the row without a source needs a second
        // refresh with an empty list to take the selection away.
        if (c.source)
            model.selectSource(*c.source);
        else
            model.refreshSources({});
        model.setWho(c.who);
        EXPECT_EQ(model.canStart(), c.canStart);
        EXPECT_EQ(model.canStartQuietly(), c.canStartQuietly);
    }

    // Signing in is observed.
    signInAs(std::nullopt);
    StartSessionModel& model = newModel();
    model.refreshSources({source(kZoom)});
    // Attached after the refresh, which may change canStart itself, so the count covers the
    // sign-in alone.
    QSignalSpy canStart(&model, &StartSessionModel::canStartChanged);
    signInAs(QStringLiteral("me@acme.com"));
    EXPECT_EQ(canStart.count(), 1);
    EXPECT_TRUE(model.property("canStart").toBool());
}

TEST_F(StartSessionModelRules, LocalDevelopmentStartsOnItsOwnRules)
{
    Defaults::shared().set(StartSessionModel::kLocalDevelopmentKey, true);
    StartSessionModel& model = newModel();
    model.refreshSources({source(kZoom)});
    EXPECT_FALSE(model.canStartQuietly());

    // Prepared brief: the chosen brief's ready flag.
    EXPECT_FALSE(model.canStart());
    // The sixth field is the ready flag: b1 is ready, b2 is not.
    model.setBriefs({Brief{QStringLiteral("b1"), QStringLiteral("One"), {}, {}, {}, true, {}},
                     Brief{QStringLiteral("b2"), QStringLiteral("Two"), {}, {}, {}, false, {}}});
    model.setSelectedBriefID(QStringLiteral("b2"));
    EXPECT_FALSE(model.canStart());
    model.setSelectedBriefID(QStringLiteral("b1"));
    EXPECT_TRUE(model.canStart());
    // An ID that matches no brief in the list blocks the start, just as an unready brief does.
    model.setSelectedBriefID(QStringLiteral("gone"));
    EXPECT_FALSE(model.canStart());

    // Quick brief: a participant.
    model.setBriefSource(StartSessionModel::BriefSource::quick);
    // The unknown brief ID no longer matters in this mode; what is missing now is the participant.
    EXPECT_FALSE(model.canStart());
    model.setWho(QStringLiteral("Ann, Acme"));
    EXPECT_TRUE(model.canStart());

    // A research objective the server asked for.
    model.setNeedsStandingObjective(true);
    // White space counts as no objective. Once real text is there the start is allowed, although
    // the flag set above stays on.
    model.setStandingObjective(QStringLiteral("  "));
    EXPECT_FALSE(model.canStart());
    model.setStandingObjective(QStringLiteral("Learn"));
    EXPECT_TRUE(model.canStart());

    // Signed out does not matter here.
    signInAs(std::nullopt);
    EXPECT_TRUE(model.canStart());
}

TEST_F(StartSessionModelRules, SignInShowsEveryFailureButACancel)
{
    BackendOAuthRoutes oauth(backend);
    signInAs(std::nullopt);
    StartSessionModel& model = newModel();
    AuthSession& session = AuthSession::shared();
    // The session is shared by the whole process, so the handler replaced below is kept and put
    // back at the end for the tests that follow.
    const auto openBrowser = session.openBrowser;

    // Cancelled in the browser: nothing shown, an earlier text cleared.
    session.openBrowser = [&](const QUrl&) {
        // Puts the cancel off to the next turn of the event loop, so that openBrowser returns to
        // the sign-in first. The redirect is looked up again then, as it may be gone.
        QTimer::singleShot(0, [&] {
            if (session.redirect())
                session.redirect()->cancel();
        });
    };
    model.setProperty("selectedSourceID", kZoom); // the view's binding
    Pending<void> cancelled(model.signIn());
    cancelled.wait();
    EXPECT_FALSE(model.error());

    // The backend's sign-in cannot be reached: its text.
    StartSessionModel& other = newModel();
    // Changed after the first sign-in, which needed the fake backend's routes. The test counts on
    // nothing answering at this port.
    AppSettings::set(QUrl(QStringLiteral("http://127.0.0.1:1")), AppSettings::kDefaultBackendURL,
                     AppSettings::kBackendBaseURLKey);
    await(other.signIn());
    // The cancelling browser handler is still in place, so an error here also shows that the
    // sign-in failed before any browser step: a cancel would have left no text. Asserted because
    // the next line dereferences it.
    ASSERT_TRUE(other.error());
    EXPECT_TRUE(other.error()->startsWith(QStringLiteral("Can't reach Veltrana"))) << other.error()->toStdString();
    session.openBrowser = openBrowser;
}

} // namespace
} // namespace lumaret
