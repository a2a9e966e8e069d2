// The home page offscreen in the main window: the item tree, a few colours, and the pictures
// renders/home-*.png beside the test program.
#include "HomeKit.h"

#include "indicator/Palette.h"
#include "mainwindow/MainWindowController.h"
#include "platform/MotionPreference.h"
#include "platform/WakeNotices.h"
#include "indicator/TipAnchor.h"
#include "support/FocusedControl.h"
#include "support/HeardEvents.h"
#include "support/ItemTree.h"
#include "support/OpenedMenu.h"
#include "support/Scrolling.h"
#include "support/SettleWindow.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QPointer>
#include <QTest>
#include <QTextLayout>

#include <functional>

#include "support/ImportIndicatorViews.h"
#include "support/ImportHistoryViews.h"
#include "support/ImportMainWindowViews.h"

namespace lumaret::testing {
namespace {

void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out)
{
    if (!item)
        return;
    if (item->objectName() == name)
        out << item;
    for (QQuickItem* child : item->childItems())
        collect(child, name, out);
}

// Shown: visible itself and in every parent.
bool shown(QQuickItem* item)
{
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() == 0)
            return false;
    return true;
}

class HomeView : public HomeTest {
protected:
    void TearDown() override
    {
        controller.reset();
        HomeTest::TearDown();
    }

    void open()
    {
        controller = std::make_unique<MainWindowController>(stores.services(), &AuthSession::shared());
        controller->show(std::nullopt, true);
        settle();
    }
    void settle()
    {
        settleWindow([this]() -> QQuickWindow* { return controller ? controller->window() : nullptr; },
                     [this] { time->advance(0); });
    }
    MainWindowModel& m() { return controller->model(); }
    QQuickView& window() { return *controller->window(); }
    QList<QQuickItem*> all(const QString& name)
    {
        QList<QQuickItem*> out;
        collect(window().contentItem(), name, out);
        QList<QQuickItem*> visible;
        for (QQuickItem* item : out)
            if (shown(item))
                visible << item;
        // Top to bottom as drawn: a list builds its rows in no fixed order.
        std::stable_sort(visible.begin(), visible.end(), [](QQuickItem* a, QQuickItem* b) {
            const QPointF pa = a->mapToScene(QPointF(0, 0));
            const QPointF pb = b->mapToScene(QPointF(0, 0));
            return pa.y() < pb.y() || (pa.y() == pb.y() && pa.x() < pb.x());
        });
        return visible;
    }
    QQuickItem* one(const QString& name)
    {
        const auto found = all(name);
        return found.size() == 1 ? found[0] : nullptr;
    }
    QStringList texts(const QString& name)
    {
        QStringList out;
        for (QQuickItem* item : all(name))
            out << item->property("text").toString();
        return out;
    }
    QImage snapshot(const QString& name)
    {
        settle();
        QDir().mkpath(QCoreApplication::applicationDirPath() + "/renders");
        QImage image = window().grabWindow();
        EXPECT_FALSE(image.isNull());
        image.save(QCoreApplication::applicationDirPath() + "/renders/home-" + name + ".png");
        return image;
    }
    // Whether some pixel of the item's rectangle is close to the colour.
    bool paints(const QImage& image, QQuickItem* item, const QColor& colour, int tolerance = 24)
    {
        if (!item)
            return false;
        const qreal ratio = image.devicePixelRatio();
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        for (int y = int(r.top() * ratio); y < int(r.bottom() * ratio); ++y)
            for (int x = int(r.left() * ratio); x < int(r.right() * ratio); ++x) {
                if (!image.rect().contains(x, y))
                    continue;
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                        + std::abs(c.blue() - colour.blue()) <= tolerance)
                    return true;
            }
        return false;
    }
    // The one coach button sits in the section that is topmost.
    void expectCoachIn(const QString& section)
    {
        const auto buttons = all("coachButton");
        ASSERT_EQ(buttons.size(), 1);
        QQuickItem* holder = one(section);
        ASSERT_TRUE(holder) << section.toStdString();
        EXPECT_TRUE(holder->isAncestorOf(buttons[0])) << section.toStdString();
    }

    std::unique_ptr<MainWindowController> controller;
};

TEST_F(HomeView, SignedOutWithoutACalendar)
{
    open();
    EXPECT_EQ(texts("setupButton"), (QStringList{"Sign in", "Connect", "Turn on"}));
    EXPECT_TRUE(one("cardSection"));
    EXPECT_FALSE(one("meetingsSection"));
    expectCoachIn("cardSection");
    EXPECT_EQ(one("coachButton")->property("text"), "Start coaching");
    EXPECT_EQ(texts("pastEmpty"), QStringList{"Sign in to see your calls."});
    const QImage image = snapshot("signed-out");
    EXPECT_TRUE(paints(image, one("setupCard"), QColor(0x22, 0x25, 0x2B), 2)) << "the card's fill";

    std::vector<OnboardingFlow::Step> opened;
    m().onSetup = [&](const OnboardingFlow::Step& s) { opened.push_back(s); };
    QMetaObject::invokeMethod(all("setupButton")[1], "clicked");
    EXPECT_EQ(opened, std::vector<OnboardingFlow::Step>{OnboardingFlow::Step::welcome()});
    EXPECT_EQ(events("norvane_home_setup_shown").size(), 1u);
}

TEST_F(HomeView, AThreeRowCard)
{
    signIn(true);
    microphone = MicCapture::Authorization::denied;
    Defaults::shared().set(QStringLiteral("speakerNames"), true);
    open();
    EXPECT_EQ(all("setupRow").size(), 3);
    EXPECT_EQ(texts("setupButton"), (QStringList{"Connect", "Turn on", "Turn on"}));
    EXPECT_FALSE(one("offerSection"));
    expectCoachIn("cardSection");
    snapshot("card");
    // Each wrapped line of the card ends its text with more than one word.
    for (QQuickItem* line : all("setupLine")) {
        const QString text = line->property("text").toString();
        QTextLayout layout(text, line->property("font").value<QFont>());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setUseDesignMetrics(true);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine last;
        for (QTextLine next = layout.createLine(); next.isValid(); next = layout.createLine()) {
            next.setLineWidth(line->width());
            last = next;
        }
        layout.endLayout();
        EXPECT_EQ(layout.lineCount(), line->property("lineCount").toInt()) << text.toStdString();
        if (layout.lineCount() > 1) {
            EXPECT_TRUE(text.mid(last.textStart()).trimmed().contains(QLatin1Char(' '))) << text.toStdString();
        }
    }
    EXPECT_EQ(all("setupLine").last()->property("lineCount").toInt(), 2);
    std::vector<OnboardingFlow::Step> opened;
    m().onSetup = [&](const OnboardingFlow::Step& s) { opened.push_back(s); };
    QMetaObject::invokeMethod(all("setupButton")[1], "clicked");
    EXPECT_EQ(opened, std::vector<OnboardingFlow::Step>{OnboardingFlow::Step::turnedDown(OnboardingFlow::Permission::microphone)});
}

// "Not now" folds the offer away over 0.15 s, easing out: it fades while the page closes up.
TEST_F(HomeView, TheNewOfferAndNotNow)
{
    finished();
    Defaults::shared().set(QStringLiteral("speakerNames"), true);
    open();
    ASSERT_TRUE(one("speakersOffer"));
    EXPECT_FALSE(one("cardSection"));
    expectCoachIn("offerSection");
    snapshot("offer");
    EXPECT_EQ(events("norvane_speakers_offer").size(), 1u);
    QQuickItem* section = one("offerSection");
    ASSERT_TRUE(section);
    const qreal fullHeight = section->height();
    EXPECT_EQ(section->opacity(), 1.0);
    QMetaObject::invokeMethod(one("offerNotNow"), "activate");
    settle();
    EXPECT_EQ(Defaults::shared().boolean(QStringLiteral("speakerNamesDeclined")), true);
    ASSERT_TRUE(one("speakersOffer")) << "still leaving";

    // Half way in time it is more than half gone, as an ease-out goes.
    time->advance(0.075);
    QCoreApplication::processEvents();
    EXPECT_GT(section->opacity(), 0.2);
    EXPECT_LT(section->opacity(), 0.45);
    EXPECT_NEAR(section->height(), fullHeight * section->opacity(), 1);
    snapshot("offer-leaving");

    time->advance(0.1);
    settle();
    EXPECT_FALSE(one("speakersOffer"));
    EXPECT_FALSE(one("offerSection"));
    expectCoachIn("meetingsSection");
}

// With less motion the offer goes at once.
TEST_F(HomeView, NotNowWithLessMotionRemovesTheOfferAtOnce)
{
    FakeMotionPreference reduced;
    reduced.reduce = true;
    MotionPreference* previous = MotionPreference::setShared(&reduced);
    finished();
    Defaults::shared().set(QStringLiteral("speakerNames"), true);
    open();
    ASSERT_TRUE(one("speakersOffer"));
    QMetaObject::invokeMethod(one("offerNotNow"), "activate");
    settle();
    EXPECT_FALSE(one("speakersOffer"));
    expectCoachIn("meetingsSection");
    MotionPreference::setShared(previous);
}

TEST_F(HomeView, MeetingsWithACoachedCallOnTopADimmedRowAndTheGoalTip)
{
    finished();
    Defaults::shared().set(HomeState::kOnboardingDoneKey, true);
    CustomerCall tipped = meeting("Renewal", at(2, 14), true, QStringLiteral("Agree the renewal terms"));
    tipped.goalNote = QStringLiteral("Written by Norvane");
    stores.upcoming = {tipped, meeting("Team standup", at(2, 16), false), meeting("Kick-off", at(9, 10), true)};
    open();
    m().show(MainWindowModel::Meetings::all);
    const CustomerCall zoom = noticed("us.zoom.xos", at(2, 9, 50));
    m().setLiveCall(zoom);
    m().setCoachedCall(QStringLiteral("c1"));
    m().setCoachedKey(zoom.key);
    settle();

    expectCoachIn("meetingsSection");
    EXPECT_EQ(one("coachButton")->property("text"), "Stop coaching");
    EXPECT_EQ(texts("dayLabel"), (QStringList{"Today", "Mon 9 Mar"}));
    EXPECT_EQ(texts("meetingsLabel"), QStringList{"All meetings"});
    const auto titles = all("rowTitle");
    ASSERT_GE(titles.size(), 4);
    EXPECT_EQ(titles[0]->property("text"), zoom.label());
    EXPECT_EQ(titles[2]->property("text"), "Team standup");
    EXPECT_EQ(titles[2]->property("color").value<QColor>(), Palette::steel()) << "dimmed";
    EXPECT_EQ(titles[1]->property("color").value<QColor>(), Palette::ink());
    EXPECT_EQ(texts("rowAddGoal"), QStringList{"Add a goal"}) << "a week ahead";
    ASSERT_EQ(all("liveText").size(), 1);
    ASSERT_EQ(all("goalTip").size(), 1);
    EXPECT_EQ(events("norvane_tip_shown").size(), 1u);

    const QImage image = snapshot("meetings");
    EXPECT_TRUE(paints(image, one("liveMark"), QColor(0xFF, 0x6B, 0x63), 6)) << "the coached tint";
    EXPECT_TRUE(paints(image, one("goalTip"), Palette::ink(), 2));

    // Not coached any more: the live call is a teal one.
    m().setCoachedCall(std::nullopt);
    settle();
    const QImage teal = snapshot("meetings-live");
    EXPECT_TRUE(paints(teal, one("liveMark"), Palette::teal(), 6));

    QMetaObject::invokeMethod(one("tipGotIt"), "clicked");
    settle();
    EXPECT_EQ(events("norvane_tip_dismissed").size(), 1u);
    EXPECT_EQ(events("norvane_tip_dismissed")[0].value("via"), "got_it");
}

// A meeting's row, reached by Tab, is heard as it reads on the screen: its time (or "Live"), its
// title, the other side and its goal, in that order.
TEST_F(HomeView, AMeetingRowIsHeardAsItReads)
{
    finished();
    Defaults::shared().set(HomeState::kOnboardingDoneKey, true);
    stores.upcoming = {meeting("Renewal", at(2, 14), true, QStringLiteral("Agree the renewal terms")),
                       meeting("Kick-off", at(9, 10), true)};
    open();
    m().setLiveCall(noticed("us.zoom.xos", at(2, 9, 50)));
    settle();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    // What the row shows, as a sighted user reads it.
    const auto reads = [&](QQuickItem* row) {
        QStringList parts;
        for (const char* name : {"liveText", "timeText", "rowTitle", "rowPeople"})
            if (QQuickItem* text = findItem(row, QString::fromLatin1(name)); text && shown(text))
                parts << text->property("text").toString();
        if (QQuickItem* goal = findItem(row, QStringLiteral("rowGoal")); goal && shown(goal))
            parts << QStringLiteral("Goal: ") + goal->property("text").toString();
        if (QQuickItem* add = findItem(row, QStringLiteral("rowAddGoal")); add && shown(add))
            parts << add->property("text").toString();
        return parts.join(QStringLiteral(", "));
    };
    HeardEvents heard;
    QStringList told;
    QStringList shownRows;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(&window(), Qt::Key_Tab);
        settle();
        QQuickItem* focused = window().activeFocusItem();
        if (!focused || focused->objectName() != "meetingRow")
            continue;
        const HeardEvent* last = heard.lastFocus();
        ASSERT_TRUE(last && last->object == focused);
        if (told.contains(last->name))
            break;
        told << last->name;
        shownRows << reads(focused);
    }
    EXPECT_EQ(told.join(" | ").toStdString(), shownRows.join(" | ").toStdString());
    ASSERT_EQ(told.size(), 3);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Live, "))) << told[0].toStdString();
    EXPECT_TRUE(told[1].startsWith(QStringLiteral("14:00, Renewal"))) << told[1].toStdString();
    EXPECT_TRUE(told[1].endsWith(QStringLiteral(", Goal: Agree the renewal terms"))) << told[1].toStdString();
    EXPECT_TRUE(told[2].endsWith(QStringLiteral(", Add a goal"))) << told[2].toStdString();
}

// The meetings menu checks the chosen filter, and only it, whichever filter is chosen and also
// when the chosen one is chosen again.
TEST_F(HomeView, TheMeetingsMenuChecksTheChosenFilter)
{
    finished();
    stores.upcoming = {meeting("Renewal", at(2, 14), true), meeting("Team standup", at(2, 16), false)};
    open();
    QQuickItem* button = one("meetingsMenuButton");
    ASSERT_TRUE(button);
    QObject* menu = button->findChild<QObject*>(QStringLiteral("meetingsMenu"));
    ASSERT_TRUE(menu);
    const auto item = [&](const QString& raw) -> QQuickItem* {
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* found = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, found), Q_ARG(int, i));
            if (found && found->objectName() == "filter_" + raw)
                return found;
        }
        return nullptr;
    };
    const QStringList filters{"customer", "other", "all"};
    const auto checked = [&] {
        QStringList out;
        for (const QString& raw : filters)
            if (QQuickItem* found = item(raw); found && found->property("checked").toBool())
                out << raw;
        return out;
    };
    EXPECT_EQ(checked(), QStringList{"customer"});
    for (const QString& raw : QStringList{"customer", "all", "all", "other", "other", "customer"}) {
        QQuickItem* pick = item(raw);
        ASSERT_TRUE(pick) << raw.toStdString();
        // What a click on a checkable item does: toggle its mark, then trigger it.
        ASSERT_TRUE(QMetaObject::invokeMethod(pick, "toggle"));
        ASSERT_TRUE(QMetaObject::invokeMethod(pick, "triggered"));
        settle();
        EXPECT_EQ(MainWindowModel::rawValue(m().meetings()), raw);
        EXPECT_EQ(checked(), QStringList{raw}) << "after choosing " << raw.toStdString();
    }
}

// Every menu of the home page opens from the keys as a desktop menu does, as the filter's
// description says, named for a screen reader with its first item focused and heard: Return opens the meetings filter and the account's
// menu; where a right click opens a menu (a meeting of the list, a past call), the Menu key and
// Shift+F10 open it for the focused row, at the row. Escape closes it and the row has the focus
// again.
TEST_F(HomeView, EveryMenuOpensFromTheKeysNamedWithItsFirstItemFocused)
{
    finished();
    stores.upcoming = {meeting("Renewal", at(2, 14), true), meeting("Team standup", at(2, 16), false)};
    CallList::Call done = rowOf("done");
    done.title = QStringLiteral("Pricing");
    stores.recent = {done};
    open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    struct Case {
        const char* name;
        // The control opening it: the first one with that name that has a menu.
        const char* control;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* menu;
        QString menuName;
        QString first;
    };
    const Case cases[] = {
        {"the filter, Return", "meetingsMenuButton", Qt::Key_Return, Qt::NoModifier, "meetingsMenu", "Meetings to show", "Customer calls"},
        {"a meeting, the Menu key", "meetingRow", Qt::Key_Menu, Qt::NoModifier, "rowMenu", "Renewal", "Mark as other meeting"},
        {"a meeting, Shift+F10", "meetingRow", Qt::Key_F10, Qt::ShiftModifier, "rowMenu", "Renewal", "Mark as other meeting"},
        {"a past call, the Menu key", "callRow", Qt::Key_Menu, Qt::NoModifier, "callMenu", "Pricing", "Delete Call…"},
        {"a past call, Shift+F10", "callRow", Qt::Key_F10, Qt::ShiftModifier, "callMenu", "Pricing", "Delete Call…"},
        {"the account, Return", "accountLabel", Qt::Key_Return, Qt::NoModifier, "accountMenu", "Account", "About Veltrana Norvane"},
    };
    const auto opener = [&](const char* name) {
        for (QQuickItem* item = window().activeFocusItem(); item; item = item->parentItem())
            if (item->objectName() == QLatin1String(name)
                && (QLatin1String(name) != "meetingRow" || item->property("menuText").toString() != ""))
                return item;
        return static_cast<QQuickItem*>(nullptr);
    };
    // The filter says how a meeting is marked, by the pointer and by the keys the cases below use.
    QAccessibleInterface* filter = QAccessible::queryAccessibleInterface(one("meetingsMenuButton"));
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->text(QAccessible::Description).toStdString(),
              "Right-click a meeting, or press the Menu key or Shift+F10 on it, to mark it a customer call or not");
    for (const Case& c : cases) {
        for (int i = 0; i < 200 && !opener(c.control); ++i) {
            QTest::keyClick(&window(), Qt::Key_Tab);
            settle();
        }
        QQuickItem* control = opener(c.control);
        ASSERT_TRUE(control) << c.name;
        HeardEvents heard;
        QTest::keyClick(&window(), c.key, c.modifiers);
        settle();
        QObject* menu = findPopup(window().contentItem(), c.menu);
        expectOpenedFromKeys(window(), menu, c.menuName, c.first, heard, c.name);
        // At the control that opened it, not at the pointer.
        auto* box = menu ? menu->property("background").value<QQuickItem*>() : nullptr;
        ASSERT_TRUE(box) << c.name;
        const QRectF shown = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        const QRectF at = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        EXPECT_TRUE(shown.intersects(at.adjusted(-16, -16, 16, 16))) << c.name;
        QTest::keyClick(&window(), Qt::Key_Escape);
        settle();
        EXPECT_FALSE(menu->property("visible").toBool()) << c.name;
        EXPECT_EQ(opener(c.control), control) << c.name;
    }
}

TEST_F(HomeView, TheAllMeetingsFallback)
{
    finished();
    stores.upcoming = {meeting("Team standup", at(2, 16), false), meeting("Planning", at(3, 9), false)};
    open();
    EXPECT_EQ(texts("meetingsLabel"), QStringList{"All meetings"});
    EXPECT_EQ(texts("fallbackNotice"), QStringList{"No customer calls in the next 7 days."});
    for (QQuickItem* title : all("rowTitle"))
        EXPECT_EQ(title->property("color").value<QColor>(), Palette::ink()) << "nothing dims";
    EXPECT_TRUE(all("meetingsEmpty").isEmpty());
    snapshot("fallback");
}

// With the window left open, the day's names move on at midnight and at a wake that finds
// another day, though neither list changed: today's meetings read under "Today", and a past
// call without a readable start shows the new date.
TEST_F(HomeView, DaysAreNamedAgainWhenTheDayChangesUnderAnOpenWindow)
{
    struct Case {
        const char* how;
        std::function<void(WakeNotices&)> turn;
    };
    const QDateTime midnight = at(3, 0);
    const std::vector<Case> cases = {
        {"midnight passes", [this](WakeNotices&) { time->advance(16 * 60); }},
        // Asleep across midnight: the wall clock moved on, the timers did not.
        {"a wake after midnight",
         [this, midnight](WakeNotices& wakes) {
             time->setWallClock(midnight.addSecs(40 * 60));
             settle();
             emit wakes.woke();
         }},
    };
    finished();
    Defaults::shared().set(HomeState::kOnboardingDoneKey, true);
    stores.upcoming = {meeting("Renewal", at(3, 10), true), meeting("Kick-off", at(4, 10), true)};
    CallList::Call undated = rowOf(QStringLiteral("u"), QStringLiteral("complete"));
    undated.title = QStringLiteral("Undated");
    undated.startedAt = QStringLiteral("not a time");
    stores.recent = {undated};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        time->setWallClock(midnight.addSecs(-15 * 60));
        WakeNotices wakes;
        open();
        controller->days().observeWakes(wakes);
        EXPECT_EQ(texts("dayLabel"), (QStringList{"Tomorrow", "Wed 4 Mar"}));
        EXPECT_EQ(texts("badgeDay"), QStringList{"2"});

        c.turn(wakes);
        settle();
        EXPECT_EQ(texts("dayLabel"), (QStringList{"Today", "Tomorrow"}));
        EXPECT_EQ(texts("badgeDay"), QStringList{"3"});
        controller.reset();
    }
}

TEST_F(HomeView, PastCallsWithEveryStatusLine)
{
    signIn(true);
    AppSettingsOff();
    const auto call = [&](const QString& id, const QString& state, const QString& title) {
        CallList::Call c = rowOf(id, state);
        c.title = title;
        c.participant = QStringLiteral("Dana Reyes");
        c.company = QStringLiteral("Acme");
        c.startedAt = QStringLiteral("2026-02-27T14:00:00.000Z");
        c.endedAt = QStringLiteral("2026-02-27T14:32:00Z");
        return c;
    };
    CallList::Call question = call("q", "complete", "Intro");
    question.typeQuestion = TypeQuestion{QStringLiteral("open"), QStringLiteral("other"), std::nullopt};
    CallList::Call oneSided = call("o", "complete", "Check-in");
    oneSided.oneSided = true;
    CallList::Call analysing = call("a", "finalising", "Demo");
    analysing.startedAt = time->now().addSecs(-1200).toString(Qt::ISODateWithMs);
    analysing.endedAt = time->now().addSecs(-300).toString(Qt::ISODateWithMs);
    stores.recent = {question, oneSided, call("p", "complete", "Pending"), call("h", "complete", "Pricing"),
                     call("e", "complete", "Quiet one"), call("f", "failed", "Dropped"), analysing,
                     call("x", "interrupted", "Cut off")};
    stores.summaries = {{"h", CallHistory::Summary::headline("Budget agreed for the pilot")},
                        {"e", CallHistory::Summary::headline("")}};
    time->setWallClock(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    open();
    window().resize(780, 860);
    settle();
    EXPECT_EQ(all("callRow").size(), 8);
    EXPECT_EQ(texts("rowDetail"),
              (QStringList{"Customer call or other? Open to answer", "Only your side recorded", "", "Budget agreed for the pilot",
                           "No evidence", "No notes", "Analyzing the call…", "No notes"}));
    const auto details = all("rowDetail");
    EXPECT_EQ(details[0]->property("color").value<QColor>(), Palette::amber());
    EXPECT_EQ(details[3]->property("color").value<QColor>(), Palette::ink());
    EXPECT_EQ(details[6]->property("color").value<QColor>(), Palette::sky());
    EXPECT_EQ(texts("rowLength")[0], "32 min");
    // Lengths stay in the program's typeface, lined up at the row's trailing edge.
    for (QQuickItem* length : all("rowLength")) {
        EXPECT_EQ(QFontInfo(length->property("font").value<QFont>()).family(), "Inter");
        EXPECT_NEAR(length->mapToScene(QPointF(length->width(), 0)).x(),
                    all("rowLength")[0]->mapToScene(QPointF(all("rowLength")[0]->width(), 0)).x(), 0.5);
    }
    EXPECT_EQ(texts("badgeMonth")[0], "Feb");
    EXPECT_TRUE(all("pastEmpty").isEmpty());
    expectCoachIn("cardSection"); // no calendar: its row keeps the card on top
    const QImage image = snapshot("past");
    EXPECT_TRUE(paints(image, details[0], Palette::amber(), 40));
    EXPECT_TRUE(paints(image, details[6], Palette::sky(), 40));
    // Every row is as tall as the next, whatever its lines say.
    for (QQuickItem* row : all("callRow"))
        EXPECT_EQ(row->height(), all("callRow")[0]->height());

    // A screen reader tells rows titled alike apart: each is named by its title, date and status.
    QAccessible::setActive(true);
    window().grabWindow();
    const AccessibleNames tree = accessibleNames(window());
    for (const char* name : {"Intro, 27 Feb, Customer call or other? Open to answer", "Pending, 27 Feb",
                             "Pricing, 27 Feb, Budget agreed for the pilot", "Cut off, 27 Feb, No notes"})
        EXPECT_TRUE(tree.shown.contains(QString::fromUtf8(name))) << name << " in " << tree.shown.join(" | ").toStdString();

    QMetaObject::invokeMethod(all("callRow")[3], "clicked");
    EXPECT_EQ(m().page(), MainWindowPage::call("h"));
}

// Every row opens the page's one context menu, for that row: deleting the call, unless it is
// still being saved.
TEST_F(HomeView, TheOneContextMenuServesTheRowClicked)
{
    signIn(true);
    AppSettingsOff();
    CallList::Call saving = rowOf("saving", "finalising");
    saving.title = QStringLiteral("Demo");
    CallList::Call done = rowOf("done");
    done.title = QStringLiteral("Pricing");
    stores.recent = {saving, done};
    open();
    const auto rows = all("callRow");
    ASSERT_EQ(rows.size(), 2);
    QObject* menu = window().rootObject()->findChild<QObject*>("callMenu");
    ASSERT_TRUE(menu);
    QQuickItem* deleteItem = menu->findChild<QQuickItem*>("deleteItem");
    ASSERT_TRUE(deleteItem);

    for (QQuickItem* row : rows) {
        QMetaObject::invokeMethod(row, "menuAsked");
        settle();
        EXPECT_TRUE(menu->property("opened").toBool());
        EXPECT_EQ(menu->property("callId").toString(), row->property("callId").toString());
        EXPECT_EQ(deleteItem->isVisible(), row->property("callId").toString() == "done");
        QMetaObject::invokeMethod(menu, "close");
        settle();
    }
    QMetaObject::invokeMethod(rows[1], "menuAsked");
    settle();
    QMetaObject::invokeMethod(deleteItem, "triggered");
    settle();
    QObject* alert = findPopup(window().contentItem(), "deleteAlert");
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->property("visible").toBool());
    ASSERT_TRUE(controller->view()->deleting());
    EXPECT_EQ(controller->view()->deleting()->callId, "done");
}

// A refresh that drops the past call with the focus hands it to the call now in its place, the
// next one, else the one before, else the list's heading: ringed when the keys had put it on the
// row, and told to a screen reader. The next Tab goes on from there, not from the sidebar.
TEST_F(HomeView, ARefreshThatDropsTheFocusedCallHandsTheFocusOn)
{
    signIn(true);
    AppSettingsOff();
    for (int i = 1; i <= 4; ++i) {
        CallList::Call c = rowOf(QStringLiteral("c%1").arg(i));
        c.title = QStringLiteral("Call %1").arg(i);
        c.startedAt = QStringLiteral("2026-02-27T14:00:00Z");
        c.endedAt = QStringLiteral("2026-02-27T14:32:00Z");
        stores.recent.push_back(c);
    }
    open();
    window().resize(780, 860);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    settle();
    HeardEvents heard;
    const auto row = [&](const QString& id) -> QQuickItem* {
        for (QQuickItem* r : all("callRow"))
            if (r->property("callId").toString() == id)
                return r;
        return nullptr;
    };
    const auto drop = [&](const QStringList& ids) {
        std::erase_if(stores.recent, [&](const CallList::Call& c) { return ids.contains(c.callId); });
        heard.clear();
        stores.publish();
        settle();
    };
    // The focus is on the named control, told to a screen reader, with its ring or without.
    const auto expectOn = [&](QQuickItem* control, QAccessible::Role role, const QString& name, bool ring) {
        ASSERT_TRUE(control) << name.toStdString();
        EXPECT_EQ(window().activeFocusItem(), control) << name.toStdString();
        const FocusedControl focused = focusedControl(window());
        EXPECT_EQ(focused.role, role) << name.toStdString();
        EXPECT_EQ(focused.name, name);
        EXPECT_TRUE(focused.focusable && focused.focused) << name.toStdString();
        const HeardEvent* told = heard.lastFocus();
        EXPECT_TRUE(told && told->object == control && told->name == name)
            << name.toStdString() << "; heard " << heard.focusNames().join(" | ").toStdString();
        QQuickItem* ringItem = findItem(control, "focusRing");
        ASSERT_TRUE(ringItem) << name.toStdString();
        EXPECT_EQ(shown(ringItem), ring) << name.toStdString();
    };

    for (int i = 0; i < 40 && window().activeFocusItem() != row("c2"); ++i) {
        QTest::keyClick(&window(), Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(window().activeFocusItem(), row("c2"));
    drop({"c2"});
    expectOn(row("c3"), QAccessible::Button, "Call 3, 27 Feb", true);
    // The last row goes: the one before it.
    QTest::keyClick(&window(), Qt::Key_Tab);
    settle();
    ASSERT_EQ(window().activeFocusItem(), row("c4")) << "Tab goes on from the row it was handed to";
    drop({"c4"});
    expectOn(row("c3"), QAccessible::Button, "Call 3, 27 Feb", true);
    // Every row goes: the list's heading.
    drop({"c1", "c3"});
    ASSERT_EQ(all("callRow").size(), 0);
    QQuickItem* focused = window().activeFocusItem();
    ASSERT_TRUE(focused);
    expectOn(focused, QAccessible::Heading, "Past calls", true);
    EXPECT_TRUE(one("pastHeading") && one("pastHeading")->isAncestorOf(focused));
}

// A past call deleted through its menu from the row the keys were on: the alert opens on
// "Cancel", and "Delete" is reached by Tab. Once it is answered, a screen reader is told that the
// call is being deleted; once the call is gone, the keys are on the next call, ringed, told last.
TEST_F(HomeView, AConfirmedDeleteLeavesTheKeysOnTheNextCallRinged)
{
    signIn(true);
    AppSettingsOff();
    for (int i = 1; i <= 3; ++i) {
        CallList::Call c = rowOf(QStringLiteral("c%1").arg(i));
        c.title = QStringLiteral("Call %1").arg(i);
        c.startedAt = QStringLiteral("2026-02-27T14:00:00Z");
        c.endedAt = QStringLiteral("2026-02-27T14:32:00Z");
        stores.recent.push_back(c);
    }
    MainWindowServices services = stores.services();
    services.deleteCall = [this](QString id) -> QCoro::Task<> {
        std::erase_if(stores.recent, [&](const CallList::Call& c) { return c.callId == id; });
        stores.publish();
        co_return;
    };
    controller = std::make_unique<MainWindowController>(services, &AuthSession::shared());
    controller->show(std::nullopt, true);
    window().resize(780, 860);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    settle();
    const auto row = [&](const QString& id) -> QQuickItem* {
        for (QQuickItem* r : all("callRow"))
            if (r->property("callId").toString() == id)
                return r;
        return nullptr;
    };
    for (int i = 0; i < 40 && window().activeFocusItem() != row("c1"); ++i) {
        QTest::keyClick(&window(), Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(window().activeFocusItem(), row("c1"));
    QTest::mouseClick(&window(), Qt::RightButton, {}, row("c1")->mapToScene(QPointF(60, 10)).toPoint());
    settle();
    QObject* menu = window().rootObject()->findChild<QObject*>("callMenu");
    ASSERT_TRUE(menu && menu->property("opened").toBool());
    QTest::keyClick(&window(), Qt::Key_Down);
    QTest::keyClick(&window(), Qt::Key_Return);
    settle();
    QObject* alert = findPopup(window().contentItem(), "deleteAlert");
    ASSERT_TRUE(alert && alert->property("visible").toBool());
    ASSERT_EQ(window().activeFocusItem()->objectName(), "alertCancel");
    QTest::keyClick(&window(), Qt::Key_Tab);
    settle();
    ASSERT_EQ(window().activeFocusItem()->objectName(), "alertConfirm");
    HeardEvents heard;
    QTest::keyClick(&window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !row("c1"); }));
    settle();
    QQuickItem* next = row("c2");
    ASSERT_TRUE(next);
    EXPECT_EQ(window().activeFocusItem(), next);
    const FocusedControl focused = focusedControl(window());
    EXPECT_EQ(focused.name, QStringLiteral("Call 2, 27 Feb"));
    EXPECT_TRUE(focused.focusable && focused.focused);
    EXPECT_TRUE(shown(findItem(next, "focusRing"))) << "ringed";
    const HeardEvent* last = heard.lastFocus();
    EXPECT_TRUE(last && last->object == next) << "heard " << heard.focusTold().toStdString();
    EXPECT_EQ(heard.notified(), QStringList{QStringLiteral("Deleting the call…")});
}

// ---- a long history ----

class LongHistory : public HomeView {
protected:
    // Calls c1..cN, newest first; all but every third name the other side, so a summary arriving
    // gives them a third line; with `summaries`, every third has a summary already.
    void listCalls(int count, bool summaries = true)
    {
        signIn(true);
        AppSettingsOff();
        for (int i = 1; i <= count; ++i) {
            CallList::Call c = rowOf(QStringLiteral("c%1").arg(i));
            c.title = QStringLiteral("Call %1").arg(i);
            c.startedAt = QStringLiteral("2026-02-27T14:00:00Z");
            c.endedAt = QStringLiteral("2026-02-27T14:32:00Z");
            if (i % 3 != 1)
                c.participant = QStringLiteral("Dana Reyes");
            if (summaries && i % 3 == 0)
                stores.summaries[c.callId] = CallHistory::Summary::headline(QStringLiteral("Budget agreed"));
            stores.recent.push_back(c);
        }
    }
    void openTall()
    {
        open();
        window().resize(780, 860);
        settle();
    }
    QQuickItem* list() { return one("pageScroll"); }
    double scrollY() { return list()->property("contentY").toDouble(); }
    // The middle of the page's list, in the window.
    QPointF middle()
    {
        QQuickItem* area = list();
        return area->mapToScene(QPointF(area->width() / 2, area->height() / 2));
    }
    // The rows built, by call id.
    std::map<QString, QQuickItem*> built()
    {
        std::map<QString, QQuickItem*> out;
        for (QQuickItem* row : all("callRow"))
            out[row->property("callId").toString()] = row;
        return out;
    }
    static double top(QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).y(); }
    // The rows on screen, top to bottom.
    std::vector<QQuickItem*> onScreen()
    {
        QQuickItem* area = list();
        const double from = top(area);
        const double to = from + area->height();
        std::vector<QQuickItem*> out;
        for (QQuickItem* row : all("callRow"))
            if (top(row) + row->height() > from && top(row) < to)
                out.push_back(row);
        return out;
    }
    std::map<QString, double> tops()
    {
        std::map<QString, double> out;
        for (QQuickItem* row : onScreen())
            out[row->property("callId").toString()] = top(row);
        return out;
    }
    // The rows on screen lie edge to edge, are the calls that follow one another, and fill the
    // list's area down to its end.
    void expectContiguous(const char* where)
    {
        const auto rows = onScreen();
        ASSERT_GE(rows.size(), 5u) << where;
        for (size_t i = 1; i < rows.size(); ++i) {
            EXPECT_NEAR(top(rows[i]), top(rows[i - 1]) + rows[i - 1]->height(), 0.01) << where;
            EXPECT_EQ(rows[i]->property("callId").toString().mid(1).toInt(),
                      rows[i - 1]->property("callId").toString().mid(1).toInt() + 1)
                << where;
        }
        const bool last = rows.back()->property("callId").toString() == stores.recent.back().callId;
        if (!last) {
            EXPECT_GE(top(rows.back()) + rows.back()->height(), top(list()) + list()->height()) << where << ": a gap under the rows";
        }
    }
    // The last call's row ends where the list's end is drawn: above the page's bottom margin, at
    // the bottom of the list's area.
    void expectAtTheEnd(const char* where)
    {
        const auto rows = built();
        const QString lastId = stores.recent.back().callId;
        ASSERT_TRUE(rows.count(lastId)) << where;
        QQuickItem* last = rows.at(lastId);
        EXPECT_NEAR(top(last) + last->height(), top(list()) + list()->height() - 24, 0.5) << where;
    }
    // Every title on screen is drawn: some of its pixels are ink.
    void expectDrawn(const char* where)
    {
        const QImage image = window().grabWindow();
        for (QQuickItem* row : onScreen()) {
            QQuickItem* title = findItem(row, "rowTitle");
            const QRectF shownPart = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()))
                                         .intersected(list()->mapRectToScene(QRectF(0, 0, list()->width(), list()->height())));
            if (shownPart.height() < title->height())
                continue;
            QQuickItem* copy = title;
            EXPECT_TRUE(paints(image, copy, Palette::ink(), 60)) << where << ": " << row->property("callId").toString().toStdString();
        }
    }
    // Drags the scroll bar's handle to the end (or the top) with the pointer, in a few moves.
    void dragToEnd(bool toEnd)
    {
        QQuickItem* bar = one("scrollBar");
        ASSERT_TRUE(bar);
        dragHandle(window(), bar, toEnd ? bar->height() + 40 : -bar->height() - 40, 8, [this] { settle(); });
    }
    // Summaries arrive for the rows on screen that have none yet; how many.
    int summarizeOnScreen(const QString& text)
    {
        int arrived = 0;
        for (QQuickItem* row : onScreen()) {
            const QString id = row->property("callId").toString();
            if (!stores.summaries.contains(id)) {
                stores.summaries[id] = CallHistory::Summary::headline(text);
                ++arrived;
            }
        }
        stores.publish();
        return arrived;
    }
    // The tips showing anywhere in the window: each sits beside the items of its control (a list's
    // rows belong to their model, not to the list, so the item tree is walked).
    int tipsShown()
    {
        int shownNow = 0;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            for (QObject* child : item->children())
                if (child->inherits("lumaret::TipAnchor") && child->property("visible").toBool())
                    ++shownNow;
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(window().contentItem());
        return shownNow;
    }
    HomeState& state() { return *one("homePage")->property("homeState").value<HomeState*>(); }
};

TEST_F(LongHistory, OnlyTheRowsInViewAreBuilt)
{
    listCalls(5000);
    openTall();

    // A screenful of rows and a little beyond, not five thousand.
    const auto first = built();
    EXPECT_GE(onScreen().size(), 5u);
    EXPECT_LT(first.size(), 40u);
    EXPECT_TRUE(first.count("c1"));
    EXPECT_LT(stores.wanted.size(), 20) << "summaries are asked for the rows in view";
    EXPECT_TRUE(stores.wanted.contains("c1"));
    expectContiguous("at the top");
    // The first row sits right under the heading.
    QQuickItem* heading = one("pastHeading");
    ASSERT_TRUE(heading);
    EXPECT_NEAR(top(first.at("c1")), top(heading) + heading->height(), 0.01);

    // A summary arriving changes its row in place; no row is built again, none moves.
    QQuickItem* c2 = first.at("c2");
    const auto before = tops();
    stores.summaries["c2"] = CallHistory::Summary::headline(QStringLiteral("They want a pilot"));
    stores.publish();
    settle();
    const auto after = built();
    for (const auto& [id, row] : first)
        EXPECT_TRUE(after.count(id) && after.at(id) == row) << id.toStdString() << " was built again";
    EXPECT_EQ(tops(), before) << "rows moved as a summary arrived";
    QStringList details;
    for (QQuickItem* detail : all("rowDetail"))
        if (c2->isAncestorOf(detail))
            details << detail->property("text").toString();
    EXPECT_EQ(details, QStringList{"They want a pilot"});

    // The scroll bar's handle dragged to its end: the last calls are built and asked about, and
    // little else; the last row ends at the list's end.
    dragToEnd(true);
    const auto end = built();
    EXPECT_LT(end.size(), 40u);
    ASSERT_TRUE(end.count("c5000"));
    expectAtTheEnd("dragged to the end");
    EXPECT_TRUE(stores.wanted.contains("c5000"));
    EXPECT_LT(stores.wanted.size(), 40) << "rows passed while the handle was held ask for nothing";
    expectContiguous("at the end");
    snapshot("long-end");

    // Back at the top, the first call is again right under the heading.
    dragToEnd(false);
    ASSERT_TRUE(built().count("c1"));
    EXPECT_NEAR(top(built().at("c1")), top(heading) + heading->height(), 0.01);
    expectContiguous("back at the top");
}

// The wheel turned over the list as a desktop turns it, 40 notches a tenth of a second apart,
// then a touchpad stroke, while summaries arrive for the rows in view: the window settles (no
// frame drawn a second after the last turn), memory stays flat, the rows in view are drawn edge to
// edge, and no tip shows while the list moves.
TEST_F(LongHistory, TheWheelScrollsAndThePageSettlesWhileSummariesArrive)
{
    for (const int count : {20, 5000}) {
        SCOPED_TRACE(count);
        controller.reset();
        stores.recent.clear();
        stores.summaries.clear();
        stores.wanted.clear();
        listCalls(count, false);
        openTall();
        QTest::mouseMove(&window(), middle().toPoint());
        settle();
        FrameWatch frames(window());
        const double memory = residentMiB();

        int arrived = 0;
        turnWheel(window(), middle(), -40, 100, [&](int notch) {
            if (notch % 3 == 0)
                arrived += summarizeOnScreen(QStringLiteral("Headline %1").arg(notch));
            // Long enough for any tip to come, were it allowed to while the list moves.
            time->advance(TipAnchor::kRestSeconds + 0.1);
            EXPECT_EQ(tipsShown(), 0) << "notch " << notch;
        });
        EXPECT_GT(arrived, 0);
        ASSERT_TRUE(frames.settle()) << "still drawing a second after the last notch";
        EXPECT_GT(scrollY(), 0);
        EXPECT_GT(frames.frames(), 10) << "the list moved as the wheel turned";
        settle();
        expectContiguous("after the wheel");
        expectDrawn("after the wheel");

        // Summaries arriving and going for the rows in view move none of them.
        const auto still = tops();
        summarizeOnScreen(QStringLiteral("Arrived while still"));
        settle();
        EXPECT_EQ(tops(), still);
        for (const auto& [id, at] : still)
            stores.summaries.erase(id);
        stores.publish();
        settle();
        EXPECT_EQ(tops(), still);

        // A touchpad's stroke: pixel deltas.
        const double beforeStroke = scrollY();
        stroke(window(), middle(), count == 20 ? 12 : -12, 30);
        ASSERT_TRUE(frames.settle()) << "still drawing after the stroke";
        EXPECT_NE(scrollY(), beforeStroke);
        settle();
        expectContiguous("after the stroke");
        EXPECT_EQ(tipsShown(), 0);
        if (kMemoryMeasurable) {
            EXPECT_LT(residentMiB() - memory, 60) << "memory grew while scrolling";
        }

        if (count == 20) {
            // Twenty calls: the wheel reaches the end, and there the list stays put.
            turnWheel(window(), middle(), -20, 50);
            ASSERT_TRUE(frames.settle());
            settle();
            expectAtTheEnd("wheeled to the end");
            const double endY = scrollY();
            turnWheel(window(), middle(), -5, 100, [&](int) { summarizeOnScreen(QStringLiteral("Late")); });
            ASSERT_TRUE(frames.settle());
            EXPECT_EQ(scrollY(), endY);
            expectAtTheEnd("wheeled past the end");
        }
        snapshot(QStringLiteral("wheel-%1").arg(count));
    }
}

// At the end of a long history, summaries arriving for the last rows keep the last row in view,
// where it was, and the list still.
TEST_F(LongHistory, TheEndStaysInViewAsSummariesArrive)
{
    listCalls(1000, false);
    openTall();
    dragToEnd(true);
    expectAtTheEnd("dragged to the end");
    const double endY = scrollY();
    const auto was = tops();
    QTest::mouseMove(&window(), middle().toPoint());
    FrameWatch frames(window());
    turnWheel(window(), middle(), -6, 100, [&](int) { summarizeOnScreen(QStringLiteral("They want a pilot")); });
    ASSERT_TRUE(frames.settle());
    settle();
    EXPECT_EQ(scrollY(), endY);
    EXPECT_EQ(tops(), was);
    expectAtTheEnd("after the summaries");
}

// The keys of a desktop scroll area, after a click on the page or with the focus in the sidebar:
// End shows the last of 5 000 calls at the page's end and Home its top; Page Down and Space go a
// page less a line, Shift+Space and Page Up back, the arrows a line, and what they bring is built.
TEST_F(LongHistory, TheKeysMoveThePageAsADesktopScrollArea)
{
    listCalls(5000);
    openTall();
    QQuickItem* heading = one("pastHeading");
    ASSERT_TRUE(heading);
    const auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(&window(), key, modifiers);
        settle();
    };

    // A click on the page where no control is.
    QTest::mouseClick(&window(), Qt::LeftButton, {}, heading->mapToScene(QPointF(4, heading->height() / 2)).toPoint());
    settle();
    const double page = list()->height() - 20;
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double by;
        const char* name;
    } steps[] = {{Qt::Key_PageDown, {}, page, "Page Down"}, {Qt::Key_Space, {}, page, "Space"},
                 {Qt::Key_Down, {}, 20, "Down"},          {Qt::Key_Up, {}, -20, "Up"},
                 {Qt::Key_Space, Qt::ShiftModifier, -page, "Shift+Space"},
                 {Qt::Key_PageUp, {}, -page, "Page Up"}};
    for (const auto& step : steps) {
        const double was = scrollY();
        press(step.key, step.modifiers);
        EXPECT_NEAR(scrollY() - was, step.by, 1) << step.name;
        expectContiguous(step.name);
        expectDrawn(step.name);
    }
    EXPECT_TRUE(list()->property("atYBeginning").toBool());

    // The focus on a sidebar item, which leaves all but Space to the page.
    QQuickItem* home = one("homeItem");
    ASSERT_TRUE(home);
    QTest::mouseClick(&window(), Qt::LeftButton, {}, home->mapToScene(QPointF(home->width() / 2, home->height() / 2)).toPoint());
    settle();
    ASSERT_TRUE(home->hasActiveFocus());
    press(Qt::Key_End);
    expectAtTheEnd("End");
    EXPECT_FALSE(built().count("c1")) << "the first row is kept built far out of view";
    expectContiguous("End");
    expectDrawn("End");
    press(Qt::Key_PageUp);
    expectContiguous("Page Up from the end");
    press(Qt::Key_Home);
    EXPECT_TRUE(list()->property("atYBeginning").toBool());
    ASSERT_TRUE(built().count("c1"));
    EXPECT_NEAR(top(built().at("c1")), top(heading) + heading->height(), 0.01);
    EXPECT_EQ(m().page(), MainWindowPage::home());
}

// Tab walks the page's controls in reading order, "Start coaching" and then the rows one after
// another, and brings each into view, rows below the window too; Shift+Tab goes back. The focused
// control shows the ring only while the focus came from the keyboard, and Return opens a row.
TEST_F(LongHistory, TabWalksThePageInReadingOrderAndBringsEachControlIntoView)
{
    listCalls(5000);
    openTall();
    // The control with the keyboard focus: a row's call, or the control's name.
    const auto focusedItem = [this]() -> QQuickItem* {
        for (QQuickItem* item = window().activeFocusItem(); item; item = item->parentItem())
            if (!item->objectName().isEmpty())
                return item;
        return nullptr;
    };
    const auto focused = [&]() -> QString {
        QQuickItem* item = focusedItem();
        if (!item)
            return {};
        return item->objectName() == "callRow" ? item->property("callId").toString() : item->objectName();
    };
    const auto ringShows = [&](QQuickItem* control) {
        QQuickItem* ring = findItem(control, "focusRing");
        return ring && shown(ring) && paints(window().grabWindow(), ring, Palette::sky(), 30);
    };
    const auto inView = [&](QQuickItem* item) {
        return top(item) >= top(list()) - 0.5 && top(item) + item->height() <= top(list()) + list()->height() + 0.5;
    };
    ASSERT_FALSE(built().count("c20") && inView(built().at("c20"))) << "the 20th call starts below the window";

    // A click puts the focus on a sidebar item without a ring; Tab moves it on with one.
    QQuickItem* home = one("homeItem");
    ASSERT_TRUE(home);
    QTest::mouseClick(&window(), Qt::LeftButton, {}, home->mapToScene(QPointF(home->width() / 2, home->height() / 2)).toPoint());
    settle();
    ASSERT_EQ(focused(), "homeItem");
    EXPECT_FALSE(ringShows(home)) << "a click shows no ring";

    QStringList order;
    for (int i = 0; i < 60 && focused() != "c20"; ++i) {
        QTest::keyClick(&window(), Qt::Key_Tab);
        settle();
        QQuickItem* control = focusedItem();
        ASSERT_TRUE(control) << "Tab " << i;
        order << focused();
        EXPECT_TRUE(ringShows(control)) << order.back().toStdString();
        EXPECT_FALSE(ringShows(home)) << order.back().toStdString();
        if (list()->isAncestorOf(control)) {
            EXPECT_TRUE(inView(control)) << order.back().toStdString();
        }
    }
    ASSERT_EQ(focused(), "c20") << order.join(", ").toStdString();
    const qsizetype coach = order.indexOf("coachButton");
    const qsizetype first = order.indexOf("c1");
    ASSERT_GE(coach, 0) << "\"Start coaching\" is in the Tab order: " << order.join(", ").toStdString();
    EXPECT_LT(coach, first);
    QStringList rows;
    for (int i = 1; i <= 20; ++i)
        rows << QStringLiteral("c%1").arg(i);
    EXPECT_EQ(order.mid(first), rows) << "the rows in reading order";
    expectContiguous("at the 20th call");

    // Shift+Tab goes back a row.
    QTest::keyClick(&window(), Qt::Key_Tab, Qt::ShiftModifier);
    settle();
    ASSERT_EQ(focused(), "c19");
    EXPECT_TRUE(inView(focusedItem()));
    EXPECT_TRUE(ringShows(focusedItem()));

    // The focused row dropped far out of view by End: the page's keys still work, and Tab starts
    // again from the page's top.
    QTest::keyClick(&window(), Qt::Key_End);
    settle();
    expectAtTheEnd("End");
    QTest::keyClick(&window(), Qt::Key_Home);
    settle();
    EXPECT_TRUE(list()->property("atYBeginning").toBool());
    for (int i = 0; i < 10 && focused() != "c1"; ++i) {
        QTest::keyClick(&window(), Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(focused(), "c1");

    // Return opens the focused row's call, and the page's keys work on it.
    QTest::keyClick(&window(), Qt::Key_Return);
    settle();
    EXPECT_EQ(m().page(), MainWindowPage::call("c1"));
    EXPECT_TRUE(list()->hasActiveFocus() || list()->isAncestorOf(window().activeFocusItem()));
}

// The meetings above the past calls come in after the page shows: at the top, the page's top stays
// in view and the rows move down under the meetings; scrolled down, the rows in view hold still.
TEST_F(LongHistory, RowsHoldStillAsTheMeetingsAboveComeIn)
{
    listCalls(300);
    openTall();
    ASSERT_TRUE(list()->property("atYBeginning").toBool()) << "the page starts at its top";

    stores.connected = true;
    stores.upcoming = {meeting("Renewal", at(2, 14)), meeting("Kick-off", at(3, 10)), meeting("Review", at(4, 11))};
    stores.publish();
    stores.publishCalendar();
    settle();
    QQuickItem* meetings = one("meetingsSection");
    ASSERT_TRUE(meetings);
    EXPECT_TRUE(list()->property("atYBeginning").toBool()) << "the page's top went out of view as the meetings came";
    EXPECT_GT(top(meetings), top(list()));
    EXPECT_GT(top(built().at("c1")), top(meetings) + meetings->height() - 1);

    // Scrolled down, the meetings going leaves the rows in view where they are.
    QTest::mouseMove(&window(), middle().toPoint());
    FrameWatch frames(window());
    turnWheel(window(), middle(), -8, 100);
    ASSERT_TRUE(frames.settle());
    settle();
    const auto was = tops();
    ASSERT_FALSE(was.empty());
    stores.connected = false;
    stores.upcoming.clear();
    stores.publish();
    stores.publishCalendar();
    settle();
    EXPECT_EQ(tops(), was);
    expectContiguous("after the meetings went");
}

// A tip comes once the pointer has rested on its line a moment, and only when the line cuts what
// it says; the wheel hides it, none comes while the list moves, and one comes again only once the
// pointer moves and rests.
TEST_F(LongHistory, TipsWaitForThePointerToRest)
{
    listCalls(60, false);
    const QString longText = QStringLiteral("They want a pilot before the renewal, with exports every week, ") +
                             QStringLiteral("a sign-off from finance and a call with the security team first");
    for (const CallList::Call& c : stores.recent)
        stores.summaries[c.callId] = CallHistory::Summary::headline(c.callId == "c3" ? QStringLiteral("Short") : longText);
    openTall();
    const auto rows = built();
    const auto detailOf = [](QQuickItem* row) { return findItem(row, "rowDetail"); };
    const auto tipOf = [](QQuickItem* row) { return findItem(row, "rowDetail")->findChild<QObject*>("detailTip"); };
    const auto pointAt = [&](QQuickItem* item) {
        QTest::mouseMove(&window(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        QCoreApplication::processEvents();
    };

    QQuickItem* c2 = rows.at("c2");
    ASSERT_TRUE(detailOf(c2)->property("truncated").toBool());
    pointAt(detailOf(c2));
    EXPECT_FALSE(tipOf(c2)->property("visible").toBool()) << "at once";
    time->advance(TipAnchor::kRestSeconds - 0.05);
    EXPECT_FALSE(tipOf(c2)->property("visible").toBool()) << "before the rest delay";
    time->advance(0.1);
    EXPECT_TRUE(tipOf(c2)->property("visible").toBool());
    EXPECT_EQ(tipOf(c2)->property("text").toString(), longText);

    // A line shown whole has no tip.
    QQuickItem* c3 = rows.at("c3");
    pointAt(detailOf(c3));
    time->advance(1);
    EXPECT_EQ(tipsShown(), 0);

    // The wheel hides the tip at once; none comes while the list moves, nor after it stops with
    // the pointer still; a move of the pointer and a rest bring one back.
    pointAt(detailOf(c2));
    time->advance(1);
    ASSERT_EQ(tipsShown(), 1);
    const QPointF pointer = detailOf(c2)->mapToScene(QPointF(detailOf(c2)->width() / 2, detailOf(c2)->height() / 2));
    FrameWatch frames(window());
    turnWheel(window(), pointer, -3, 100, [&](int) {
        EXPECT_EQ(tipsShown(), 0);
        time->advance(1);
        EXPECT_EQ(tipsShown(), 0);
    });
    ASSERT_TRUE(frames.settle());
    settle();
    time->advance(1);
    EXPECT_EQ(tipsShown(), 0) << "the list stopped under a pointer that has not moved";
    // A row well inside the list whose line is cut, wherever the wheel left the list.
    QQuickItem* under = nullptr;
    for (QQuickItem* row : onScreen())
        if (!under && top(row) > top(list()) + 100 && detailOf(row)->property("truncated").toBool())
            under = row;
    ASSERT_TRUE(under);
    pointAt(detailOf(under));
    EXPECT_EQ(tipsShown(), 0);
    time->advance(TipAnchor::kRestSeconds + 0.05);
    EXPECT_EQ(tipsShown(), 1);
}

} // namespace
} // namespace lumaret::testing
