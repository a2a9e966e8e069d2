// The onboarding screens and their building blocks, rendered offscreen over a real model with
// scripted services; each screen is written to <build>/renders/onboarding-<step>.png.

#include "../indicator/ViewHarness.h"
#include "OnboardingKit.h"

#include "indicator/Palette.h"
#include "platform/MotionPreference.h"
#include "platform/Defaults.h"
#include "platform/SettingsPanes.h"
#include "support/FakeAudioSystem.h"
#include "support/FocusedControl.h"
#include "support/HeardEvents.h"
#include "support/HeldToPermissions.h"
#include "support/ItemTree.h"

#include <QDir>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace lumaret;
using namespace lumaret::testing;
using Step = OnboardingFlow::Step;

namespace {

// Every visible text under an item.
void collect(QQuickItem* item, QStringList& out)
{
    // Opacity is read one item at a time because Qt Quick does not fold a parent's opacity into
    // its children's. Returning here drops the whole subtree, so text under a transparent parent
    // is left out too. Ancestors of the item first passed in are not checked for opacity.
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    // Buttons here also have a "text" property, so the class check keeps only real QQuickText
    // items; otherwise a button's label could be listed for the button as well as for the text
    // that draws it.
    const QVariant text = item->property("text");
    if (text.isValid() && item->inherits("QQuickText") && !text.toString().isEmpty())
        out << text.toString();
    for (QQuickItem* child : item->childItems())
        collect(child, out);
}

// The model is not a member: each test makes its own and hands it to load(). A test's local model
// goes before the fixture's view does, and the view goes before the audio fake, which is declared
// ahead of it.
class ScreenTest : public OnboardingTest {
protected:
    // The view gets a bare pointer to the model and takes no ownership, so the caller keeps the
    // model alive for as long as the screen is used. Events are processed before returning so that
    // the first lookups see a settled screen.
    QQuickItem* load(OnboardingModel& model)
    {
        // 420 by 440 is also the fixed size the window tests expect of the real onboarding window,
        // so the renders match what a user sees.
        QQuickItem* root = view.load(QStringLiteral("import Lumaret.Onboarding\nOnboardingView { }"),
                                     {{QStringLiteral("model"), QVariant::fromValue(&model)}}, QSize(420, 440));
        QCoreApplication::processEvents();
        return root;
    }
    // Pending events run first, so a change the model has just posted is on the screen before its
    // texts are read.
    QStringList texts()
    {
        QCoreApplication::processEvents();
        QStringList out;
        collect(view.root(), out);
        return out;
    }
    QQuickItem* find(const char* name) { return view.find(QLatin1String(name)); }
    // True only if the named item exists and neither it nor an ancestor is hidden or fully
    // transparent. An item still easing in counts as shown as soon as its opacity is above 0.
    bool shows(const char* name)
    {
        QQuickItem* item = find(name);
        for (QQuickItem* i = item; i; i = i->parentItem())
            if (!i->isVisible() || i->opacity() <= 0)
                return false;
        // An unknown name skips the loop altogether, so the null check is what turns it into
        // false.
        return item != nullptr;
    }
    // Writes under the current directory, so where the images land depends on where the test is
    // started. A failed save is not reported: the images are for looking at, and no check depends
    // on them.
    QImage render(const QString& name)
    {
        const QImage image = view.render();
        const QString dir = QDir::current().filePath(QStringLiteral("renders"));
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(QStringLiteral("onboarding-") + name + QStringLiteral(".png")));
        return image;
    }

    FakeAudioSystem audio;
    ViewHarness view;
};

// One model and one view go through all the cases by restart(), so this also covers a screen
// replacing the one before it, not just each screen freshly loaded.
TEST_F(ScreenTest, EveryScreenShowsItsTextsAndDots)
{
    audio.info.defaultSourceName = QStringLiteral("mic");
    audio.sourceList = {fakeSource(1, QStringLiteral("mic"))};
    // The calendarFound case counts these two meetings: its heading reads "2 customer calls in the
    // next 7 days".
    script.upcoming = {meeting("a", true, QStringLiteral("Acme pricing")), meeting("b", true, QStringLiteral("Globex demo"))};
    struct Case {
        Step step;
        QString expected;
        int dots; // lit; -1: none shown
    };
    // The dots stand for three stages, not for single steps: the calendar steps share dot 0,
    // microphone to speakers share dot 1, and the tour has dot 2. The two turnedDown cases differ
    // only in the permission they name.
    const std::vector<Case> cases{
        {Step::welcome(), "Welcome to Veltrana Norvane", -1},
        {Step::calendar(), "Connect your calendar", 0},
        {Step::findingCalls(), "Finding your customer calls", 0},
        {Step::calendarFound(), "2 customer calls in the next 7 days", 0},
        {Step::microphone(), "Let Norvane hear you", 1},
        {Step::callAudio(), "Now, hear your customer", 1},
        {Step::turnedDown(OnboardingFlow::Permission::microphone), "The microphone is still off. Switch it on in System Settings, then come back here.", 1},
        {Step::turnedDown(OnboardingFlow::Permission::callAudio), "Call audio is still off. Switch it on in System Settings, then come back here.", 1},
        {Step::speakers(), "See who is talking", 1},
        {Step::tour(), "See how Norvane coaches", 2},
    };
    auto model = make(Step::welcome());
    ASSERT_TRUE(load(*model));
    for (const Case& c : cases) {
        model->restart(c.step);
        // A new screen starts at opacity 0 and takes 0.2 s to come in. Without this advance
        // texts() would skip it and find none of its words.
        time->advance(0.2);
        const QStringList shown = texts();
        // The list is searched for an equal entry, so the expected words must be the whole text of
        // one item, not a part of it.
        EXPECT_TRUE(shown.contains(c.expected)) << c.step.reported().toStdString() << ": " << shown.join(" | ").toStdString();
        EXPECT_EQ(shows("dots"), c.dots >= 0) << c.step.reported().toStdString();
        if (c.dots >= 0)
            for (int i = 0; i < 3; ++i) {
                const QColor colour = find(qPrintable(QStringLiteral("dot%1").arg(i)))->property("color").value<QColor>();
                // Checks lit and unlit dots alike. With dots at 1, dot 0 and dot 1 must be sky and
                // dot 2 must not.
                EXPECT_EQ(colour == Palette::sky(), i <= c.dots) << c.step.reported().toStdString() << " dot " << i;
            }
        render(c.step.reported());
    }
    // Read after the loop, so a QML warning raised by any of the screens above fails the test.
    EXPECT_TRUE(view.warnings().isEmpty()) << view.warnings().join('\n').toStdString();
}

// A new step's screen eases in over 0.2 s of the shared clock; with less motion it is there at
// once.
TEST_F(ScreenTest, AStepChangeEasesTheNewScreenIn)
{
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "less motion" : "motion");
        FakeMotionPreference preference;
        preference.reduce = reduced;
        MotionPreference* previous = MotionPreference::setShared(&preference);
        auto model = make(Step::welcome());
        ASSERT_TRUE(load(*model));
        // Fetched once and used on both sides of the restart: the same item stays and only its
        // opacity and contents change with the step.
        QQuickItem* screen = find("screen");
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->opacity(), 1.0) << "the first screen is there at once";

        model->restart(Step::calendar());
        // The clock has not moved, so what shows now is the very start of the change: opacity 0
        // with motion, already 1 without.
        QCoreApplication::processEvents();
        if (!reduced) {
            EXPECT_EQ(screen->opacity(), 0.0);
            // Half of the 0.2 s. The wide band from 0.15 to 0.85 asks only that the screen is on
            // its way, without tying the test to one easing curve.
            time->advance(0.1);
            EXPECT_GT(screen->opacity(), 0.15);
            EXPECT_LT(screen->opacity(), 0.85);
            render(QStringLiteral("step-change"));
            // Brings the total to 0.25 s, just past the end of the ease.
            time->advance(0.15);
        }
        EXPECT_EQ(screen->opacity(), 1.0);
        EXPECT_TRUE(texts().contains(QStringLiteral("Connect your calendar")));
        MotionPreference::setShared(previous);
    }
}

TEST_F(ScreenTest, WelcomeWhileSigningInWaitsAndCancels)
{
    auto model = make(Step::welcome());
    ASSERT_TRUE(load(*model));
    EXPECT_TRUE(texts().contains("Opens your browser"));
    // Setting the field tells nobody; the signal after it makes the model look again, and turn()
    // lets that reach the screen. The state has to be set before the signal goes out.
    script.auth = AuthSession::State::signingIn;
    emit script.signals_.stateChanged();
    turn();
    QQuickItem* button = find("signIn");
    EXPECT_EQ(button->property("text").toString(), "Waiting for your browser…");
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(shows("cancelSignIn"));
    EXPECT_FALSE(shows("opensBrowser"));
    render("welcome-signing-in");
    view.click(find("cancelSignIn"));
    EXPECT_EQ(script.signInCancels, 1);

    script.auth = AuthSession::State::signedOut;
    // A line break and a tag in the server's words, so that the format check below has something
    // to guard: as plain text the tag is shown as typed instead of turning the word bold.
    script.signInFailure = QStringLiteral("the server said no\n<b>twice</b>");
    emit script.signals_.stateChanged();
    turn();
    view.click(find("signIn"));
    turn();
    ASSERT_TRUE(shows("signInError"));
    EXPECT_EQ(find("signInError")->property("textFormat").toInt(), int(Qt::PlainText));
    render("welcome-error");
}

// A user whose settings were not read, or were set aside, starts on the welcome screen again: it
// says why in the main window's quiet words, and the line follows the store, gone once the
// settings folder can be entered and the file is read.
TEST_F(ScreenTest, WelcomeSaysWhyTheSettingsWereNotReadOrSetAside)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/lumaret";
    const QString file = folder + "/defaults.json";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Plays one program start: a fresh store over the same file, a model and the welcome screen.
    // The check runs inside, while all of these are still alive, so it can go on to change the
    // disk and watch the line follow. On the way out the model goes first, then the earlier store
    // is put back, then this one is destroyed.
    const auto start = [&](const char* picture, const std::function<void(const QString&)>& check) {
        Defaults settings(file, [](const QString&) { });
        Defaults* const previous = Defaults::setShared(&settings);
        const auto restore = qScopeGuard([previous] { Defaults::setShared(previous); });
        auto model = make(Step::welcome());
        ASSERT_TRUE(load(*model));
        // A hidden line comes back as an empty string, which is what the last start expects.
        const QString line = shows("settingsLine") ? find("settingsLine")->property("text").toString() : QString();
        render(QString::fromLatin1(picture));
        check(line);
    };

    {
        // The file itself is well formed; only the folder will be in the way. The block's end
        // closes the file, so its contents are on disk before the first start.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"version": 1, "values": {"onboardingDone": {"b": true}}})");
    }
    {
        // Root can enter a folder whatever its mode, which would make the chmod below mean
        // nothing, so the test goes on only when permissions really hold.
        HeldToPermissions held;
        ASSERT_TRUE(held.holds());
        // With mode 0 the folder has no search permission, so the file in it cannot be reached
        // even though its own mode is untouched.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0), 0);
        start("welcome-settings-not-read", [&](const QString& line) {
            EXPECT_EQ(line, "Changes can’t be saved: " + folder + " can't be entered, so your settings were not read.");
            // Opening the folder again, with the screen still up, is what lets the store's next
            // try succeed. The removal of the file further down needs it too.
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
            // Moves the clock on by the store's own retry interval; the wait after it allows for
            // the line to leave a little later.
            time->advance(Defaults::kRetrySeconds);
            EXPECT_TRUE(waitUntil([&] { return !shows("settingsLine"); }));
        });
    }

    ASSERT_TRUE(QFile::remove(file));
    // The link's target is never created, so the store meets a link that leads nowhere, and must
    // still move it aside and say so.
    ASSERT_TRUE(QFile::link(dir.path() + "/elsewhere.json", file));
    start("welcome-settings-set-aside", [](const QString& line) {
        EXPECT_EQ(line, "Your settings file was a link; it is kept as defaults.json.aside.");
    });
    // With the link set aside and no file in its place, a later start has nothing to say.
    start("welcome", [](const QString& line) { EXPECT_EQ(line, QString()); });
}

TEST_F(ScreenTest, CalendarPickerRows)
{
    // Set before the model is made, so the picker's first appearance is already without the Google
    // row.
    script.googleAvailable = false;
    auto model = make(Step::calendar());
    ASSERT_TRUE(load(*model));
    EXPECT_FALSE(shows("googleRow"));
    EXPECT_TRUE(shows("macRow"));
    // This computer's calendars are those the desktop's calendar server reads: its online accounts.
    EXPECT_EQ(find("macRow")->property("title").toString(), "Calendars on this computer");
    EXPECT_EQ(find("macRow")->property("detail").toString(), "Online accounts");
    QQuickItem* macTitle = find("macRow")->findChild<QQuickItem*>("choiceTitle");
    ASSERT_TRUE(macTitle);
    EXPECT_FALSE(macTitle->property("truncated").toBool()) << "the title whole beside its detail";

    script.googleAvailable = true;
    script.googleConnecting = true;
    emit script.signals_.connectingChanged();
    turn();
    ASSERT_TRUE(shows("googleRow"));
    for (const char* row : {"googleRow", "macRow"}) {
        // Both rows are closed while Google is awaited, so a second connection cannot be started
        // beside the first.
        EXPECT_FALSE(find(row)->isEnabled()) << row;
        EXPECT_DOUBLE_EQ(find(row)->opacity(), 0.6) << row;
    }
    EXPECT_EQ(find("googleRow")->property("title").toString(), "Waiting for Google…");
    EXPECT_EQ(find("notNow")->property("text").toString(), "Cancel");
    render("calendar-connecting");
    // While connecting, the same button reads "Cancel" and gives up only the connection. The step
    // must stay at the picker, not move on as "Not now" would.
    view.click(find("notNow"));
    EXPECT_EQ(model->stepName(), "calendar");

    // A refusal shows its line instead of a Google error.
    script.googleConnecting = false;
    script.googleError = QStringLiteral("Google said no");
    // The denial is only prepared here. The Google error stays on show until connectMac() asks for
    // access and is refused.
    script.answer = CalendarWatcher::Access::denied;
    emit script.signals_.errorChanged();
    turn();
    EXPECT_TRUE(shows("googleError"));
    model->connectMac();
    turn();
    EXPECT_TRUE(shows("refusedLine"));
    EXPECT_FALSE(shows("googleError"));
    render("calendar-refused");
}

// From the keys alone: Tab reaches each of a screen's buttons and links (the named control itself
// holds the focus), the ring shows round it, and Return presses it.
TEST_F(ScreenTest, TabReachesEveryButtonAndReturnPressesIt)
{
    QAccessible::setActive(true);
    // An unchecked cast: it relies on the shared settings panes being the recording ones during
    // these tests.
    auto& panes = static_cast<RecordingSettingsPanes&>(SettingsPanes::shared());
    // A null name means the accessible name must equal the control's own text, NoRole means the
    // role is not compared, and an empty function means nothing needs preparing.
    struct Case {
        Step step;
        const char* control;
        QAccessible::Role role;
        QString name;
        std::function<void()> before;
    };
    const std::vector<Case> cases{
        {Step::calendar(), "googleRow", QAccessible::Button, QStringLiteral("Google Calendar"), {}},
        {Step::calendar(), "macRow", QAccessible::Button, QStringLiteral("Calendars on this computer"), {}},
        {Step::calendar(), "notNow", QAccessible::Button, QStringLiteral("Not now"), {}},
        // Its role is the toolkit's for a button whatever the link declares: not checked here.
        {Step::calendar(), "openCalendarSettings", QAccessible::NoRole, QStringLiteral("Open System Settings"),
         [&] {
             script.answer = CalendarWatcher::Access::denied;
         }},
        {Step::callAudio(), "skip", QAccessible::Button, QStringLiteral("Skip for now"), {}},
        {Step::speakers(), "notNowSpeakers", QAccessible::Button, QString(), {}},
        {Step::tour(), "skipTour", QAccessible::Button, QString(), {}},
    };
    // Each screen's model lives until the end: the view of the one before may still read it.
    std::vector<std::unique_ptr<OnboardingModel>> models;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // Put back for each case, since one case's preparation turns the answer to denied. The
        // recorded panes are cleared so that the check on Return sees only what this case opened.
        script.answer = CalendarWatcher::Access::granted;
        script.access = CalendarWatcher::Access::notAsked;
        panes.opened.clear();
        if (c.before)
            c.before();
        models.push_back(make(c.step));
        OnboardingModel* model = models.back().get();
        ASSERT_TRUE(load(*model));
        // The settings link appears only after a refusal, so the denied answer set by the case's
        // preparation has to be asked for first.
        if (QString::fromLatin1(c.control) == QStringLiteral("openCalendarSettings")) {
            model->connectMac();
            turn();
        }
        QQuickItem* control = find(c.control);
        ASSERT_TRUE(control && shows(c.control));
        QQuickWindow& window = view.window();
        // Reached by Tab even where the screen starts there (its first stop, with no ring).
        for (int i = 0; i < 20 && (i == 0 || window.activeFocusItem() != control); ++i) {
            // Pressed at least once, even if the control already has the focus, because only the
            // keys bring out the ring. After that, up to 20 presses in all let the focus come
            // round to it.
            QTest::keyClick(&window, Qt::Key_Tab);
            turn();
        }
        ASSERT_EQ(window.activeFocusItem(), control);
        const FocusedControl focused = focusedControl(window);
        if (c.role != QAccessible::NoRole) {
            EXPECT_EQ(focused.role, c.role);
        }
        EXPECT_EQ(focused.name, c.name.isNull() ? control->property("text").toString() : c.name);
        EXPECT_TRUE(focused.focusable && focused.focused);
        // Looked up inside the control, so a ring round some other control cannot satisfy the
        // check.
        QQuickItem* ring = findItem(control, QStringLiteral("focusRing"));
        ASSERT_TRUE(ring);
        EXPECT_TRUE(ring->isVisible());
        render(QStringLiteral("focus-") + QString::fromLatin1(c.control));

        const QString step = model->stepName();
        // The counter keeps running across the cases, so only a rise from this value counts as a
        // press.
        const int connects = script.googleConnects;
        QTest::keyClick(&window, Qt::Key_Return);
        turn();
        // Controls answer Return in different ways: by moving to another step, by starting a
        // Google connection, or by opening a settings pane. One of these is enough.
        const bool pressed = model->stepName() != step || script.googleConnects > connects || !panes.opened.isEmpty();
        EXPECT_TRUE(pressed) << "still at " << step.toStdString();
    }
}

// Through the walk from the keys alone, each new step starts at its first stop, told once to a
// screen reader with the step's heading and text: the window opens on "Sign in", its only stop,
// ringed once Tab is pressed; signing in waits on "Cancel", then the calendar picker's first row;
// "Calendars on this computer", then "Continue" (past the finding screen, which has none), each
// hand it to the next screen's first button, ringed once the keys moved it.
TEST_F(ScreenTest, EachStepStartsAtItsFirstStopHeardOnce)
{
    // Listening starts before the screen is loaded, so the focus given on opening is heard as
    // well.
    HeardEvents heard;
    // Not yet decided, so the walk has to stop at the microphone screen and ask.
    microphone = MicCapture::Authorization::notDetermined;
    auto model = make(Step::welcome());
    ASSERT_TRUE(load(*model));
    QQuickWindow& window = view.window();
    // The new screen eases in over 0.2 s; the frames drawn meanwhile are where its first stop
    // is looked for.
    const auto settle = [&] {
        // Three advances of 0.1 s make 0.3 s, beyond the 0.2 s ease. Each grab forces a frame,
        // which an offscreen window would not otherwise be sure to draw in between.
        for (int i = 0; i < 3; ++i) {
            time->advance(0.1);
            turn();
            window.grabWindow();
        }
    };
    const auto key = [&](Qt::Key key) {
        // Cleared before the key goes out, so what is heard afterwards was caused by this key
        // alone.
        heard.clear();
        QTest::keyClick(&window, key);
        settle();
    };
    // The heading and text belong to a step's first stop only. Left at its default, `told` demands
    // an empty description, as for a Tab within a screen or for "Cancel", which appears while the
    // welcome step goes on.
    const auto expectAt = [&](const char* name, bool ringed, const QString& told = QString()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(shows(name));
        expectButtonHeardOnce(window, find(name), heard, ringed);
        const HeardEvent* last = heard.lastFocus();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->description.toStdString(), told.toStdString());
        heard.clear();
    };
    settle();
    // Given by the window, not the keys: no ring yet.
    expectAt("signIn", false,
             QStringLiteral("Welcome to Veltrana Norvane. The right question at the right moment, so every customer call uncovers real insight."));
    // Tab keeps it on the window's only stop, now ringed.
    key(Qt::Key_Tab);
    EXPECT_EQ(window.activeFocusItem(), find("signIn"));
    window.grabWindow();
    EXPECT_TRUE(findItem(find("signIn"), QStringLiteral("focusRing"))->isVisible());

    key(Qt::Key_Return);
    EXPECT_EQ(script.signIns, 1);
    // The script only counted the sign-in, so the test moves the session on by hand: first to
    // signingIn, then to signedIn, which takes the model to the calendar.
    script.auth = AuthSession::State::signingIn;
    emit script.signals_.stateChanged();
    settle();
    expectAt("cancelSignIn", false);
    script.auth = AuthSession::State::signedIn;
    emit script.signals_.stateChanged();
    settle();
    ASSERT_EQ(model->stepName(), "calendar");
    expectAt("googleRow", false, QStringLiteral("Connect your calendar. So Norvane knows when a customer call starts."));

    key(Qt::Key_Tab);
    expectAt("macRow", true);
    key(Qt::Key_Return);
    ASSERT_EQ(model->stepName(), "finding_calls");
    // With no button to take it, the focus rests on the screen item itself, so the window still
    // has a focus item to hand on.
    EXPECT_EQ(window.activeFocusItem(), find("screen")) << "the finding screen has no stop";
    // The finding step ends by itself as the clock moves. Each round is 0.2 s plus the 0.3 s of
    // settle(), so 50 rounds allow it 25 s at most.
    for (int i = 0; i < 50 && model->stepName() == "finding_calls"; ++i) {
        time->advance(0.2);
        settle();
    }
    ASSERT_EQ(model->stepName(), "calendar_found");
    // Built from what is on the screen, because the heading depends on the calls found. The check
    // after it makes sure the heading is not empty, which would make this comparison say little.
    expectAt("continue", true,
             find("foundHeading")->property("text").toString() + QStringLiteral(". ")
                 + find("foundBlurb")->property("text").toString());
    EXPECT_FALSE(find("foundHeading")->property("text").toString().isEmpty());

    key(Qt::Key_Return);
    ASSERT_EQ(model->stepName(), "microphone");
    expectAt("allowMicrophone", true,
             QStringLiteral("Let Norvane hear you. It knows when you’re talking, and builds the next question on what you just asked."));
    // Granted before the key is pressed, so the button goes through and the walk continues
    // straight to the speakers screen. Space is used here to show that it presses a button as
    // Return does.
    microphone = MicCapture::Authorization::authorized;
    key(Qt::Key_Space);
    ASSERT_EQ(model->stepName(), "speakers");
    expectAt("allowSpeakers", true,
             QStringLiteral("See who is talking. Optional. Norvane reads who is on a Google Meet call and who is speaking, so your notes say who said what. It reads names only, nothing else on your screen."));
    key(Qt::Key_Tab);
    expectAt("notNowSpeakers", true);
    key(Qt::Key_Return);
    ASSERT_EQ(model->stepName(), "tour");
    expectAt("start", true, QStringLiteral("See how Norvane coaches. Try it in a guided walkthrough before your next customer call."));
}

TEST_F(ScreenTest, CallAudioRunsTheMeterOnlyWithTheMicrophoneGranted)
{
    audio.info.defaultSourceName = QStringLiteral("mic");
    audio.sourceList = {fakeSource(1, QStringLiteral("mic"))};
    microphone = MicCapture::Authorization::denied;
    auto model = make(Step::callAudio());
    ASSERT_TRUE(load(*model));
    EXPECT_TRUE(shows("waveform"));
    EXPECT_FALSE(model->mic()->running());

    microphone = MicCapture::Authorization::authorized;
    // Restarting at the same step makes the model take in the new authorization; the value changed
    // above sends no signal of its own.
    model->restart(Step::callAudio());
    QCoreApplication::processEvents();
    ASSERT_TRUE(shows("liveVoice"));
    EXPECT_TRUE(model->mic()->running());
    render("call-audio-live");

    // Leaving the step must stop the meter and bring its level back to 0, so no microphone stays
    // open behind the next screen.
    model->skip();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->mic()->running());
    EXPECT_EQ(model->mic()->level(), 0.0);
}

TEST_F(ScreenTest, TourOfferStartsTheTourBeforeOnboardingEnds)
{
    auto model = make(Step::tour());
    QStringList order;
    model->onTour = [&] { order << "tour"; };
    model->onFinish = [&] { order << "finish"; };
    ASSERT_TRUE(load(*model));
    view.click(find("start"));
    // Comparing the whole list checks the order and also that each callback ran exactly once.
    EXPECT_EQ(order, (QStringList{"tour", "finish"}));
}

TEST_F(ScreenTest, BuildingBlocks)
{
    // The live badge's bars at rest and at full level.
    view.load(QStringLiteral("import QtQuick\nimport Lumaret.Onboarding\nItem { property alias voice: v\n"
                             "property QtObject meter: QtObject { property real level: 0 }\n"
                             "LiveVoice { id: v; objectName: \"voice\"; mic: parent.meter } }"),
              {}, QSize(60, 60));
    // The height of each of the six bars at level 1. At level 0 they all rest at 4.
    const std::vector<double> full{9.6, 15.2, 20, 16.8, 12, 8.8};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(find(qPrintable(QStringLiteral("bar%1").arg(i)))->property("full").toDouble(), 4.0);
    // LiveVoice is bound to a plain object with a `level` property here, so raising that property
    // drives the bars without a microphone.
    view.root()->property("meter").value<QObject*>()->setProperty("level", 1.0);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(find(qPrintable(QStringLiteral("bar%1").arg(i)))->property("full").toDouble(), full[size_t(i)], 1e-9);

    // A disabled choice row is dimmed and takes no hover colour.
    view.load(QStringLiteral("import QtQuick\nimport Lumaret.Onboarding\nChoiceRow { width: 300; title: \"Google Calendar\"; enabled: false }"),
              {}, QSize(300, 48));
    view.hover(view.root());
    EXPECT_DOUBLE_EQ(view.root()->opacity(), 0.6);
    // The pointer is over the row, yet the fill must keep its resting colour. The row was given no
    // detail, so the detail item stays hidden as well.
    EXPECT_EQ(find("choiceFill")->property("color").value<QColor>(), QColor(38, 41, 47));
    EXPECT_FALSE(find("choiceDetail")->isVisible());

    // Dots light up to the current one, all when beyond.
    view.load(QStringLiteral("import QtQuick\nimport Lumaret.Onboarding\nStepDots { current: 5; count: 3 }"), {}, QSize(40, 10));
    // The current dot, 5, lies beyond the last index, 2, so all three count as reached and must be
    // lit.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(find(qPrintable(QStringLiteral("dot%1").arg(i)))->property("color").value<QColor>(), Palette::sky());
}

} // namespace
