// The coaching section of the settings page: its first values from the user defaults, what each
// change of the user stores and reports, the speaker-names switch with and without the
// accessibility permission, and "Allow". Writes renders/settings-speakers-not-allowed-yet.png.
#include "MainWindowKit.h"
#include "SettingsKit.h"

#include "foundation/AppSettings.h"
#include "indicator/TipAnchor.h"
#include "mainwindow/MainViewState.h"
#include "platform/Defaults.h"
#include "support/HeardEvents.h"


#include "support/ImportIndicatorViews.h"
#include "support/ImportHistoryViews.h"
#include "support/ImportMainWindowViews.h"

namespace lumaret::testing {
namespace {

using Speakers = SpeakerNames::State;

const QString kChanged = QStringLiteral("norvane_setting_changed");
const QString kOffer = QStringLiteral("norvane_speakers_offer");
// What the offer event must carry, both when the switch is turned on without the permission and
// when "Allow" is clicked.
const QJsonObject kTurnOn{{"surface", "settings"}, {"action", "turn_on"}};

// The event's own properties among those every event carries.
QJsonObject own(const QJsonObject& sent, const QJsonObject& like)
{
    // Walks the expected keys, so extra properties are dropped while a missing one stays missing.
    // If `like` has setting and value but `sent` has only setting, the result holds one key and
    // the comparison fails.
    QJsonObject out;
    for (auto it = like.begin(); it != like.end(); ++it)
        if (sent.contains(it.key()))
            out.insert(it.key(), sent.value(it.key()));
    return out;
}

// The page's two callbacks write to `log` in the order they are called, which lets the tests check
// both what was called and in which order.
class CoachingSettingsTest : public MainWindowTest {
protected:
    // A page as the main view makes it: `speakersChanged` reads the state again, as the main
    // view's permission read does, unless `frozen`.
    SettingsPage& makePage(Speakers speakers)
    {
        SettingsPage::Parts parts;
        parts.speakers = speakers;
        parts.openSpeakers = [this] { log << "open"; };
        parts.speakersChanged = [this] {
            // Logged before the `frozen` check, so a test can see that the owner was told even
            // when it does not answer.
            log << "changed";
            if (frozen)
                return;
            // The stored setting decides first: off stays off whatever the permission. When it is
            // on, the permission chooses between on and notAllowedYet. This works only if the
            // section stores the setting before it calls back.
            const Speakers now = !AppSettings::speakerNames() ? Speakers::off
                                 : accessibility().trusted   ? Speakers::on
                                                             : Speakers::notAllowedYet;
            // `page` is looked up when the callback runs, so it must not be called while the page
            // is still being constructed: it would reach the previous page or none.
            page->coaching().setSpeakers(now);
        };
        page = std::make_unique<SettingsPage>(std::move(parts));
        return *page;
    }
    CoachingSettings& section() { return page->coaching(); }
    static QJsonObject changed(const char* setting, const QJsonValue& value)
    {
        return QJsonObject{{"setting", setting}, {"value", value}};
    }

    QStringList log;
    bool frozen = false;
    std::unique_ptr<SettingsPage> page;
};

TEST_F(CoachingSettingsTest, TheFirstValuesComeFromWhatIsStoredAndNothingIsReported)
{
    struct Case {
        QVariantMap stored;
        bool allCalls;
        QString language;
        bool offers;
    };
    // An empty language stands for detection. With nothing stored the language is English, while a
    // stored value other than "en", be it "fr" or the number 7, is read as detection.
    const Case cases[] = {
        {{}, false, "en", true},
        {{{"coachAllCalls", true}, {"callLanguage", "detect"}, {"callOffersOff", true}}, true, "", false},
        {{{"coachAllCalls", false}, {"callLanguage", "en"}, {"callOffersOff", false}}, false, "en", true},
        {{{"callLanguage", "fr"}}, false, "", true},
        {{{"callLanguage", 7}}, false, "", true},
    };
    for (const Case& c : cases) {
        // The cases store different keys, so leftovers from the case before would change the first
        // values and the key count.
        resetDefaults();
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it)
            Defaults::shared().set(it.key(), it.value());
        makePage(Speakers::on);
        EXPECT_EQ(section().allCalls(), c.allCalls);
        EXPECT_EQ(section().language(), c.language);
        EXPECT_EQ(section().offers(), c.offers);
        SettingsView view(*page);
        EXPECT_EQ(view.find(c.allCalls ? "segment:All calls" : "segment:Customer calls")->property("checked"), true);
        EXPECT_EQ(view.find(c.language == "en" ? "segment:English" : "segment:Detect")->property("checked"), true);
        // The stored key has the opposite sense: callOffersOff true must show the switch off.
        EXPECT_EQ(view.find("offersSwitch")->property("checked").toBool(), c.offers);
        EXPECT_TRUE(view.find("speakersSwitch")->property("checked").toBool());
        // Comparing counts catches a default written back on showing: with nothing stored there
        // must still be no keys, with three stored still three.
        EXPECT_EQ(Defaults::shared().keys().size(), c.stored.size()) << "nothing written on showing";
    }
    // Looked at once after the loop, where events are not cleared, so it covers the pages of all
    // the cases.
    EXPECT_TRUE(events(kChanged).empty());
}

TEST_F(CoachingSettingsTest, EachChangeIsStoredAndReported)
{
    struct Case {
        const char* control;
        const char* key;
        QVariant stored;
        QJsonObject event;
    };
    // The cases share one page and run in order, each starting from what the one before left. The
    // offers switch, for example, is clicked twice: off first, then on again. The stored
    // callOffersOff and the reported offers_coaching are opposites.
    const Case cases[] = {
        {"segment:All calls", "coachAllCalls", true, changed("calls_to_coach", "all")},
        {"segment:Customer calls", "coachAllCalls", false, changed("calls_to_coach", "customer")},
        {"segment:Detect", "callLanguage", "detect", changed("call_language", "detect")},
        {"segment:English", "callLanguage", "en", changed("call_language", "en")},
        {"offersSwitch", "callOffersOff", true, changed("offers_coaching", false)},
        {"offersSwitch", "callOffersOff", false, changed("offers_coaching", true)},
    };
    makePage(Speakers::on);
    SettingsView view(*page);
    for (const Case& c : cases) {
        // Events of the previous case must go, or the count of exactly one below would fail.
        clearEvents();
        view.click(c.control);
        // Compared as an optional, so a key that was never written differs from one stored as
        // false.
        EXPECT_EQ(Defaults::shared().value(c.key), std::optional<QVariant>(c.stored)) << c.control;
        const auto sent = events(kChanged);
        ASSERT_EQ(sent.size(), 1u) << c.control;
        EXPECT_EQ(own(sent.front(), c.event), c.event) << c.control;
        // The control shows the new value.
        if (QString(c.control).startsWith("segment:"))
            EXPECT_TRUE(view.find(c.control)->property("checked").toBool()) << c.control;
        else
            EXPECT_EQ(view.find(c.control)->property("checked").toBool(), !c.stored.toBool());
    }
    // The option shown already reports nothing.
    clearEvents();
    // English is still selected from the fourth case, so this click chooses what is already shown.
    view.click("segment:English");
    EXPECT_TRUE(events(kChanged).empty());
}

TEST_F(CoachingSettingsTest, TheSpeakerSwitchStoresReportsAndLeadsToThePermissionWhenMissing)
{
    struct Case {
        const char* name;
        Speakers shown;
        bool trusted;
        bool on; // the switch's new state
        QStringList log;
        bool offered;
        bool declinedAfter; // stored before as true
        Speakers after;
    };
    // notAllowedYet counts as switched on, so a click there turns the setting off. In the first
    // case "changed" comes before "open": the owner learns of the new setting before the speaker
    // step is opened.
    const Case cases[] = {
        {"on without the permission", Speakers::off, false, true, {"changed", "open"}, true, false, Speakers::notAllowedYet},
        {"on with the permission", Speakers::off, true, true, {"changed"}, false, false, Speakers::on},
        {"off", Speakers::on, true, false, {"changed"}, false, true, Speakers::off},
        {"off while not allowed", Speakers::notAllowedYet, false, false, {"changed"}, false, true, Speakers::off},
    };
    for (const Case& c : cases) {
        resetDefaults();
        clearEvents();
        log.clear();
        // Starts as true, so the false expected after turning on proves that the switch really
        // cleared it.
        Defaults::shared().set(MainViewState::kSpeakerNamesDeclinedKey, true);
        // Must be set before the click, because the speakersChanged callback reads it to work out
        // the new state.
        accessibility().trusted = c.trusted;
        // The shown state is handed in, so the page can start as on although the reset defaults
        // hold no speaker setting.
        makePage(c.shown);
        SettingsView view(*page);
        // One click must lead to c.on, so the switch has to start at the opposite.
        ASSERT_EQ(view.find("speakersSwitch")->property("checked").toBool(), !c.on) << c.name;
        view.click("speakersSwitch");
        EXPECT_EQ(Defaults::shared().boolean(AppSettings::kSpeakerNamesKey), c.on) << c.name;
        EXPECT_EQ(Defaults::shared().boolean(MainViewState::kSpeakerNamesDeclinedKey), c.declinedAfter) << c.name;
        const auto sent = events(kChanged);
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(own(sent.front(), changed("speaker_names", c.on)), changed("speaker_names", c.on)) << c.name;
        EXPECT_EQ(log, c.log) << c.name;
        const auto offers = events(kOffer);
        EXPECT_EQ(offers.size(), c.offered ? 1u : 0u) << c.name;
        if (c.offered) {
            EXPECT_EQ(own(offers.front(), kTurnOn), kTurnOn);
        }
        // This state comes back through the fixture's callback, which shows that the stored
        // setting and the permission were read again.
        EXPECT_EQ(section().speakers(), c.after) << c.name;
        // Without the permission the switch still shows on, as the user chose it; the hint checked
        // next tells that something is missing.
        EXPECT_EQ(view.find("speakersSwitch")->property("checked").toBool(), c.on) << c.name;
        EXPECT_EQ(shown(view.find("notAllowedYet")), c.after == Speakers::notAllowedYet) << c.name;
    }
}

// Space on a picker's option or a switch, each reached by Tab, changes the setting and tells a
// screen reader of that one change: the control pressed changes once (the option left by a picker
// once too), never checked, unchecked and checked again as the setting catches up.
TEST_F(CoachingSettingsTest, SpaceOnAnOptionOrASwitchIsToldAsOneChange)
{
    // With the permission given, the speaker switch goes straight to on, the state its case waits
    // for.
    accessibility().trusted = true;
    makePage(Speakers::off);
    SettingsView view(*page, 560, true);
    QQuickWindow& window = view.window;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view.settle();
    struct Case {
        const char* control;
        const char* left; // the option it leaves, if any
        // Evaluated after the key press, reading the section's state at that moment.
        std::function<bool()> stored;
    };
    const Case cases[] = {
        {"segment:All calls", "segment:Customer calls", [&] { return section().allCalls(); }},
        {"segment:Detect", "segment:English", [&] { return section().language().isEmpty(); }},
        {"offersSwitch", nullptr, [&] { return !section().offers(); }},
        {"speakersSwitch", nullptr, [&] { return section().speakers() == Speakers::on; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        QQuickItem* control = view.find(c.control);
        ASSERT_TRUE(control);
        const bool was = control->property("checked").toBool();
        // The search goes on from the control of the previous case and gives up after 40 steps,
        // leaving the failure to the assertion below.
        for (int i = 0; i < 40 && window.activeFocusItem() != control; ++i) {
            QTest::keyClick(&window, Qt::Key_Tab);
            view.settle();
        }
        ASSERT_EQ(window.activeFocusItem(), control);
        // Made anew for each case and only after the tabbing, so it hears just what Space causes.
        HeardEvents heard;
        QTest::keyClick(&window, Qt::Key_Space);
        view.settle();
        EXPECT_TRUE(c.stored());
        EXPECT_NE(control->property("checked").toBool(), was);
        const auto changes = [&](const char* name) { return heard.checkedChanges(view.find(name)); };
        EXPECT_EQ(changes(c.control), 1);
        if (c.left) {
            // The option left may be told once or not at all, but not twice. That it really ended
            // unchecked is tested on its own.
            EXPECT_LE(changes(c.left), 1);
            EXPECT_FALSE(view.find(c.left)->property("checked").toBool());
        }
        // Compared by pointer: the same item must keep the focus, so these controls may not be
        // rebuilt by a change.
        EXPECT_EQ(window.activeFocusItem(), control);
    }
}

TEST_F(CoachingSettingsTest, ASwitchWhoseOwnerDoesNotChangeSnapsBack)
{
    frozen = true;
    // With the permission there, no speaker step is expected, so the log holds "changed" alone.
    accessibility().trusted = true;
    makePage(Speakers::off);
    SettingsView view(*page);
    view.click("speakersSwitch");
    EXPECT_EQ(log, QStringList{"changed"});
    // The switch follows the section's state, not the click. The frozen owner never calls
    // setSpeakers(), so the state is still off and the switch must return to it.
    EXPECT_FALSE(view.find("speakersSwitch")->property("checked").toBool());
}

TEST_F(CoachingSettingsTest, AllowOpensTheSpeakerStepWithoutChangingASetting)
{
    Defaults::shared().set(MainViewState::kSpeakerNamesDeclinedKey, true);
    makePage(Speakers::notAllowedYet);
    SettingsView view(*page);
    EXPECT_TRUE(shown(view.find("allowSpeakers")));
    EXPECT_EQ(view.texts("notAllowedYet"),
              QStringList({"Not allowed yet. Switch Veltrana Norvane on under Accessibility in System Settings.", "Allow"}));
    // The setting is on and just lacks the permission, so the switch shows on beside the hint.
    EXPECT_TRUE(view.find("speakersSwitch")->property("checked").toBool());
    view.render("speakers-not-allowed-yet");

    view.click("allowSpeakers");
    // No "changed" in the log: "Allow" opens the step and leaves the setting as it is.
    EXPECT_EQ(log, QStringList{"open"});
    const auto offers = events(kOffer);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(own(offers.front(), kTurnOn), kTurnOn);
    EXPECT_TRUE(events(kChanged).empty());
    // The one key is the one stored at the start of this test, so the click added none.
    EXPECT_EQ(Defaults::shared().keys(), QStringList{MainViewState::kSpeakerNamesDeclinedKey});

    // Stands in for the owner once the permission has been given; the hint must go without a new
    // page.
    page->coaching().setSpeakers(Speakers::on);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(view.find("notAllowedYet")));
}

TEST_F(CoachingSettingsTest, TheLanguagePickerExplainsDetectUnderThePointer)
{
    makePage(Speakers::on);
    SettingsView view(*page);
    QQuickItem* picker = view.find("languagePicker");
    // Mouse positions are given in window coordinates, so the picker's centre is mapped out of its
    // own.
    const QPointF centre = picker->mapToScene(QPointF(picker->width() / 2, picker->height() / 2));
    QTest::mouseMove(&view.window, centre.toPoint());
    QCoreApplication::processEvents();
    QObject* help = picker->findChild<QObject*>("languageHelp");
    ASSERT_TRUE(help);
    EXPECT_FALSE(help->property("visible").toBool()) << "before the pointer rests";
    // The rest time passes on the test's clock, so the help appears without real waiting. Before
    // that, the pointer's arrival alone must not show it.
    time->advance(TipAnchor::kRestSeconds);
    EXPECT_TRUE(help->property("visible").toBool());
    EXPECT_EQ(help->property("text").toString(), "English by default. Detect hears English, French, German, Spanish or Russian.");
}

} // namespace
} // namespace lumaret::testing
