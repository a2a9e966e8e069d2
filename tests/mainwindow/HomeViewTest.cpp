// The home page offscreen in the main window: the item tree, a few colours, and the pictures
// renders/home-*.png beside the test program.
#include "HomeKit.h"

#include "indicator/Palette.h"
#include "mainwindow/MainWindowController.h"
#include "platform/MotionPreference.h"
#include "support/ItemTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QPointer>
#include <QTextLayout>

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
        for (int i = 0; i < 3; ++i) {
            time->advance(0);
            QCoreApplication::processEvents();
        }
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
              (QStringList{"Customer call or other? Open to answer", "Only your side recorded", "Budget agreed for the pilot",
                           "No evidence", "No notes", "Analyzing the call…", "No notes"}));
    const auto details = all("rowDetail");
    EXPECT_EQ(details[0]->property("color").value<QColor>(), Palette::amber());
    EXPECT_EQ(details[2]->property("color").value<QColor>(), Palette::ink());
    EXPECT_EQ(details[5]->property("color").value<QColor>(), Palette::sky());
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
    EXPECT_TRUE(paints(image, details[5], Palette::sky(), 40));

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
    QQuickItem* alert = findItem(window().contentItem(), "deleteAlert");
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    ASSERT_TRUE(controller->view()->deleting());
    EXPECT_EQ(controller->view()->deleting()->callId, "done");
}

// ---- a long history ----

class LongHistory : public HomeView {
protected:
    // Calls c1..cN, newest first; every third names the other side and has a summary, so rows
    // differ in height.
    void listCalls(int count)
    {
        signIn(true);
        AppSettingsOff();
        for (int i = 1; i <= count; ++i) {
            CallList::Call c = rowOf(QStringLiteral("c%1").arg(i));
            c.title = QStringLiteral("Call %1").arg(i);
            c.startedAt = QStringLiteral("2026-02-27T14:00:00Z");
            c.endedAt = QStringLiteral("2026-02-27T14:32:00Z");
            if (i % 3 == 0) {
                c.participant = QStringLiteral("Dana Reyes");
                stores.summaries[c.callId] = CallHistory::Summary::headline(QStringLiteral("Budget agreed"));
            }
            stores.recent.push_back(c);
        }
    }
    QQuickItem* scroller() { return one("pageScroll"); }
    double scrollY() { return scroller()->property("contentY").toDouble(); }
    void scrollTo(double y)
    {
        scroller()->setProperty("contentY", y);
        settle();
    }
    // Down to the end; the list's height is an estimate until its last rows are built.
    void scrollToEnd()
    {
        for (int i = 0; i < 6; ++i)
            scrollTo(scroller()->property("contentHeight").toDouble() - scroller()->height());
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
        QQuickItem* area = scroller();
        const double from = top(area);
        const double to = from + area->height();
        std::vector<QQuickItem*> out;
        for (QQuickItem* row : all("callRow"))
            if (top(row) + row->height() > from && top(row) < to)
                out.push_back(row);
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) { return top(a) < top(b); });
        return out;
    }
    // The rows on screen lie edge to edge, and are the calls that follow one another.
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
    }
    HomeState& state() { return *one("homePage")->property("homeState").value<HomeState*>(); }
};

TEST_F(LongHistory, OnlyTheRowsInViewAreBuilt)
{
    listCalls(5000);
    open();
    window().resize(780, 860);
    settle();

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

    // A summary arriving changes its row in place; no row is built again.
    QQuickItem* c2 = first.at("c2");
    stores.summaries["c2"] = CallHistory::Summary::headline(QStringLiteral("They want a pilot"));
    stores.publish();
    settle();
    const auto after = built();
    for (const auto& [id, row] : first)
        EXPECT_TRUE(after.count(id) && after.at(id) == row) << id.toStdString() << " was built again";
    QStringList details;
    for (QQuickItem* detail : all("rowDetail"))
        if (c2->isAncestorOf(detail))
            details << detail->property("text").toString();
    EXPECT_EQ(details, QStringList{"They want a pilot"});

    // At the very end, the last calls are built and asked about, and little else.
    scrollToEnd();
    const auto end = built();
    EXPECT_LT(end.size(), 40u);
    ASSERT_TRUE(end.count("c5000"));
    QQuickItem* list = one("pastList");
    EXPECT_NEAR(top(end.at("c5000")) + end.at("c5000")->height(), top(list) + list->height(), 0.01);
    EXPECT_TRUE(stores.wanted.contains("c5000"));
    EXPECT_LT(stores.wanted.size(), 40);
    expectContiguous("at the end");
    snapshot("long-end");

    // Back at the top, the first call is again right under the heading.
    scrollTo(0);
    ASSERT_TRUE(built().count("c1"));
    EXPECT_NEAR(top(built().at("c1")), top(heading) + heading->height(), 0.01);
    expectContiguous("back at the top");
}

// Rows of different heights come and go as the page scrolls; the rows on screen move with the
// page, never jumping while the list learns their heights.
TEST_F(LongHistory, RowsMoveWithThePageAndHoldStill)
{
    listCalls(5000);
    open();
    window().resize(780, 860);
    settle();

    scrollTo(3000);
    for (int step = 0; step < 80; ++step) {
        std::map<QString, double> was;
        for (QQuickItem* row : onScreen())
            was[row->property("callId").toString()] = top(row);
        const double moved = step % 2 == 0 ? 9 : 23;
        scrollTo(scrollY() + moved);
        int seen = 0;
        for (QQuickItem* row : onScreen()) {
            const auto it = was.find(row->property("callId").toString());
            if (it == was.end())
                continue;
            ++seen;
            EXPECT_NEAR(top(row), it->second - moved, 0.01) << "step " << step;
        }
        EXPECT_GT(seen, 3) << "step " << step;
    }
    expectContiguous("after scrolling");
    snapshot("long-middle");
    EXPECT_LT(built().size(), 40u);

    // Rows in view that lose a line shrink in place: the first of them holds still and the
    // rest close up under it.
    const double from = top(scroller());
    std::vector<std::pair<QPointer<QQuickItem>, double>> whole;
    for (QQuickItem* row : onScreen())
        if (top(row) >= from)
            whole.emplace_back(row, row->height());
    ASSERT_GE(whole.size(), 3u);
    const double anchorTop = top(whole[0].first);
    for (const auto& [row, height] : whole)
        stores.summaries.erase(row->property("callId").toString());
    stores.publish();
    settle();
    ASSERT_TRUE(whole[0].first);
    EXPECT_NEAR(top(whole[0].first), anchorTop, 0.01);
    int shrunk = 0;
    for (const auto& [row, height] : whole)
        shrunk += row && row->height() < height;
    EXPECT_GT(shrunk, 0) << "rows with a summary lose a line";
    expectContiguous("after summaries went");
}

} // namespace
} // namespace lumaret::testing
