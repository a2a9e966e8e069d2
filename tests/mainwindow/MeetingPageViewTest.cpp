// The meeting page and its people table offscreen in chosen states (notes folded and open,
// typing through the preview, a wait count, locked, the switch question, a hovered row, the four
// role pills), their item trees and a few pixels; and the page routed in the main window over
// the real pre-call notes store. Writes renders/meeting-page-*.png beside the test program.
#include "calendar/CallClassifier.h"
#include "calendar/MeetingNotes.h"
#include "indicator/AccessibleOff.h"
#include "indicator/Palette.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/MeetingPageState.h"
#include "mainwindow/MeetingScreen.h"
#include "mainwindow/PeopleRoles.h"
#include "meetings/MeetingContexts.h"
#include "meetings/MeetingsKit.h"
#include "meetings/NotesMarkdown.h"
#include "peers/BackendPeer.h"
#include "peers/FakeTokenProvider.h"
#include "platform/Defaults.h"
#include "platform/WindowSystem.h"
#include "indicator/TipAnchor.h"
#include "support/FakeTime.h"
#include "support/HeardEvents.h"
#include "support/HeardText.h"
#include "support/ItemTree.h"
#include "support/MeetingPageInList.h"
#include "support/OpenedMenu.h"
#include "support/Scrolling.h"

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "support/ImportIndicatorViews.h"
#include "support/ImportHistoryViews.h"
#include "support/ImportMeetingsViews.h"
#include "support/ImportMainWindowViews.h"

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// Whether an item and all its ancestors are visible.
const QString kNotes = QStringLiteral("# Account\nThree seats, renewal in May.\n# Ask\n- Who signs?\n- Budget for the pilot?");

class MeetingPageView : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetDefaults();
        time->setWallClock(QDateTime(QDate(2026, 3, 2), QTime(13, 55), Qt::UTC));
        call.key = CustomerCall::meetingKey("ev", QDateTime(QDate(2026, 3, 2), QTime(14, 0), Qt::UTC));
        call.title = QStringLiteral("Pricing review");
        call.start = QDateTime(QDate(2026, 3, 2), QTime(14, 0), Qt::UTC);
        call.end = call.start.addSecs(1800);
        call.company = QStringLiteral("Client Co");
        call.guests = {{"ann.lee@client.test", "Ann Lee", true, true},
                       {"bo@client.test", "Bo Berg", true, true},
                       {"cy.long.address.for.eliding@partner-company.example", "Cy Dale", true, true},
                       {"dee@acme.test", "Dee Fox", true, false}};
        call.isCustomer = true;
        call.goalNote = QStringLiteral("From the invite.");
        roles = {{"ann.lee@client.test", PersonRole::customer}, {"bo@client.test", PersonRole::prospect},
                 {"cy.long.address.for.eliding@partner-company.example", PersonRole::other},
                 {"dee@acme.test", PersonRole::coworker}};
        state = std::make_unique<MeetingPageState>();
        state->bindings.goal = [this] { return goal; };
        state->bindings.setGoal = [this](const QString& g) { goal = g; };
        state->bindings.notes = [this] { return notes; };
        state->bindings.setNotes = [this](const QString& n) { notes = n; };
        state->actions.role = [this](const CustomerCall::Guest& g) { return roles.at(g.email); };
        state->actions.onRole = [this](const CustomerCall::Guest& g, PersonRole r) { picked << g.email + "=" + rawValue(r); };
        state->actions.onSwitch = [this] { picked << "switch"; };
        state->setCall(call);
        state->setNow(time->now());
        state->setGoalSource(call.goalNote);
        setSection(std::nullopt, serviceEntry(kNotes));

        // Controls read as in every window of the program.
        AccessibleOff::install();
        window.setColor(Palette::panel());
        window.resize(624, 1000);
        // The page as the main window shows it: the list it scrolls as.
        QQmlComponent component(&engine);
        component.setData(lumaret::testing::kMeetingPageInList, QUrl("qrc:/test/Meeting.qml"));
        ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"pageState", QVariant::fromValue(state.get())}})));
        ASSERT_TRUE(root);
        root->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        root.reset();
        state.reset();
    }

    void setSection(const std::optional<QString>& mine, const std::optional<MeetingContextEntry>& entry,
                    const std::optional<QDateTime>& waitUntil = std::nullopt, bool coached = false, bool expanded = false)
    {
        state->setNotesSection(NotesSection(mine, entry, std::nullopt, waitUntil, false, coached, expanded, time->now()));
    }
    QQuickItem* find(const QString& name) { return findItem(window.contentItem(), name); }
    // Whether the item shows at least in part in the window.
    bool inView(QQuickItem* item)
    {
        return item && item->isVisible()
            && item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).intersects(QRectF(0, 0, window.width(), window.height()));
    }
    // The lines of the notes drawn on the page, top to bottom, as "kind:text".
    QStringList drawnLines()
    {
        QList<QQuickItem*> lines = findAll(window.contentItem(), "notesLine");
        lines.removeIf([](QQuickItem* line) { return !line->isVisible(); });
        std::sort(lines.begin(), lines.end(),
                  [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
        QStringList drawn;
        for (QQuickItem* line : lines)
            for (const char* kind : {"heading", "text", "bullet", "gap"})
                if (QQuickItem* item = findItem(line, QString::fromLatin1(kind)))
                    drawn << QString::fromLatin1(kind) + ":" + item->property("text").toString();
        return drawn;
    }
    QImage render(const QString& name)
    {
        QCoreApplication::processEvents();
        QImage image = window.grabWindow();
        QDir().mkpath(QCoreApplication::applicationDirPath() + "/renders");
        image.save(QCoreApplication::applicationDirPath() + "/renders/meeting-page-" + name + ".png");
        return image;
    }
    // The rendered colour at the centre of an item's point.
    static QColor pixelAt(const QImage& image, QQuickItem* item, QPointF local)
    {
        const QPointF p = item->mapToScene(local);
        return image.pixelColor(int(p.x()), int(p.y()));
    }

    ScopedFakeTime time;
    CustomerCall call;
    std::map<QString, PersonRole> roles;
    QString goal = QStringLiteral("Learn who signs off on the pilot");
    QString notes;
    QStringList picked;
    std::unique_ptr<MeetingPageState> state;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

} // namespace

// An invitation of five thousand guests, of whom the meeting keeps two hundred: the table builds
// the rows in view, in order, ends a long name in "…" until it is edited, and says under its last
// row how many guests it does not show.
TEST_F(MeetingPageView, AThousandsStrongInvitationShowsTheRowsInViewAndSaysWhatItLeavesOut)
{
    const QString longName = QStringLiteral("Maximiliane Alexandra von Hohenzollern-Sigmaringen");
    std::vector<CustomerCall::Guest> guests;
    for (int i = 0; i < 200; ++i) {
        const QString email = QStringLiteral("guest%1@client.test").arg(i, 4, 10, QLatin1Char('0'));
        guests.push_back({email, i == 0 ? longName : QStringLiteral("Guest %1").arg(i), true, true});
        roles[email] = PersonRole::customer;
    }
    call.guests = guests;
    call.guestsLeftOut = 4800;
    state->setCall(call);
    render("many-guests");

    const auto shownRows = [&] {
        QList<QQuickItem*> rows;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible())
                return;
            const qreal y = item->mapToScene({0, 0}).y();
            if (item->objectName().startsWith(QStringLiteral("personRow_")) && y + item->height() > 0 && y < window.height())
                rows << item;
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(window.contentItem());
        std::sort(rows.begin(), rows.end(),
                  [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
        return rows;
    };
    auto rows = shownRows();
    ASSERT_GE(rows.size(), 2);
    EXPECT_LT(rows.size(), 40);
    // The first guests, in the invitation's order, one under the other.
    EXPECT_EQ(rows.front()->objectName(), QStringLiteral("personRow_guest0000@client.test"));
    EXPECT_EQ(rows.at(1)->objectName(), QStringLiteral("personRow_guest0001@client.test"));
    EXPECT_GT(rows.at(1)->mapToScene({0, 0}).y(), rows.front()->mapToScene({0, 0}).y() + 39);

    // A name too long for its field ends in "…", whole once the field is being edited.
    QQuickItem* field = findItem(rows.front(), "nameField");
    QQuickItem* cut = findItem(rows.front(), "nameShown");
    ASSERT_TRUE(field && cut);
    EXPECT_TRUE(cut->isVisible());
    EXPECT_TRUE(cut->property("truncated").toBool());
    EXPECT_EQ(cut->property("text").toString(), longName);
    EXPECT_EQ(field->property("color").value<QColor>().alpha(), 0);
    EXPECT_EQ(field->property("text").toString(), longName);
    EXPECT_FALSE(findItem(rows.at(1), "nameShown")->isVisible());
    field->forceActiveFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(cut->isVisible());
    EXPECT_EQ(field->property("color").value<QColor>(), Palette::ink());
    state->setFocus(QString());
    QCoreApplication::processEvents();

    // The scroll bar's handle dragged to the end: the last guest, and under it what is left out.
    QQuickItem* bar = find("scrollBar");
    ASSERT_TRUE(bar && bar->isVisible());
    dragHandle(window, bar, 1100, 6, [&] { render("many-guests-end"); });
    rows = shownRows();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.back()->objectName(), QStringLiteral("personRow_guest0199@client.test"));
    QQuickItem* notShown = find("guestsNotShown");
    ASSERT_TRUE(shown(notShown));
    EXPECT_EQ(notShown->property("text").toString(), "4,800 more guests not shown");
    const qreal below = notShown->mapToScene({0, 0}).y();
    EXPECT_GT(below, rows.back()->mapToScene({0, 0}).y() + rows.back()->height() - 1);
    EXPECT_LT(below + notShown->height(), window.height());
    EXPECT_TRUE(shown(find("coachButton")));
}

// Notes of twenty-five thousand short lines: the page builds the lines in and near view only, as
// the wheel and the scroll bar bring them; the last line is reached with the guests and the coach
// button after it; lines hold still as the wheel passes over lines being built, and where it
// rests; a click on a line opens the editor holding the whole notes, with the page going on under
// it, and Escape draws the lines again.
TEST_F(MeetingPageView, LongNotesAreBuiltAsTheyComeIntoViewAndAllReachable)
{
    QStringList written;
    for (int i = 0; i < 25000; ++i)
        written << (i % 2 ? QStringLiteral("- b%1").arg(i) : QStringLiteral("t%1").arg(i));
    notes = written.join(QLatin1Char('\n'));
    setSection(notes, std::nullopt);
    const auto onScreen = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    // The note lines built now: their text items, by their first word.
    const auto built = [&] {
        std::map<QString, QQuickItem*> lines;
        for (const char* kind : {"text", "bullet"})
            for (QQuickItem* line : findAll(window.contentItem(), QString::fromLatin1(kind)))
                if (line->isVisible())
                    lines[line->property("text").toString().section(QLatin1Char(' '), 0, 0)] = line;
        return lines;
    };
    const auto lineInView = [&](const QString& word) {
        const auto lines = built();
        const auto found = lines.find(word);
        return found != lines.end() && inView(found->second);
    };
    const QPointF middle(window.width() / 2.0, window.height() / 2.0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return lineInView(QStringLiteral("t0")); }));
    EXPECT_LT(built().size(), 250u);
    render("long-notes");

    // The wheel down the first lines: those it brings are built, those it leaves go. How far the
    // notches go depends on how fast they come, so what is checked is only that they brought lines
    // past those in view before.
    const auto lastInView = [&] {
        int most = -1;
        for (const auto& [word, line] : built())
            if (inView(line))
                most = std::max(most, word.mid(1).toInt());
        return most;
    };
    const int lastBefore = lastInView();
    turnWheel(window, middle, -15);
    // The notches' motion may still be under way on a busy machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lineInView(QStringLiteral("t0")) && root->property("still").toBool(); }, 30000));
    EXPECT_GT(lastInView(), lastBefore);
    EXPECT_LT(built().size(), 250u);

    // The scroll bar's handle dragged to the end and the wheel the rest of the way (the list's
    // length is an estimate until its rows are built): the last line, then the guests and the coach
    // button.
    size_t mostBuilt = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(find("scrollBar")); }));
    dragHandle(window, find("scrollBar"), window.height(), 8, [&] { mostBuilt = std::max(mostBuilt, built().size()); });
    for (int i = 0; i < 20 && !inView(find("coachButton")); ++i) {
        turnWheel(window, middle, -1);
        mostBuilt = std::max(mostBuilt, built().size());
    }
    ASSERT_TRUE(inView(find("coachButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lineInView(QStringLiteral("b24999")); }));
    EXPECT_LT(mostBuilt, 250u);
    QQuickItem* last = built().at(QStringLiteral("b24999"));
    QQuickItem* ann = find("personRow_ann.lee@client.test");
    ASSERT_TRUE(inView(ann));
    EXPECT_GT(onScreen(ann).y(), onScreen(last).bottom());
    EXPECT_GT(onScreen(find("coachButton")).y(), onScreen(ann).bottom());
    render("long-notes-end");

    // The wheel up over lines built as they come: the last line only ever moves down the window.
    QPointer<QQuickItem> watched = last;
    qreal watchedY = onScreen(last).y();
    turnWheel(window, middle, 8, 100, [&](int) {
        if (!watched || !inView(watched))
            return;
        const qreal y = onScreen(watched).y();
        EXPECT_GE(y, watchedY);
        watchedY = y;
    });
    // Once the list comes to rest, the lines in view stay where they are drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("still").toBool(); }));
    // A line the wheel brought back into view, well above the last.
    QQuickItem* resting = nullptr;
    for (const auto& [word, line] : built())
        if (inView(line) && word.mid(1).toInt() < 24980)
            resting = line;
    ASSERT_TRUE(resting);
    const qreal restingY = onScreen(resting).y();
    FrameWatch frames(window);
    ASSERT_TRUE(frames.settle(300));
    EXPECT_EQ(onScreen(resting).y(), restingY);
    EXPECT_LT(built().size(), 250u);

    // A click on a line: the editor, holding every line.
    QTest::mouseClick(&window, Qt::LeftButton, {}, onScreen(resting).center().toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(find("notesEdit")); }));
    EXPECT_EQ(find("notesEdit")->property("text").toString(), notes);
    // The page goes on under the editor: the company and the guests.
    render("long-notes-editing");
    dragHandle(window, find("scrollBar"), window.height());
    for (int i = 0; i < 20 && !inView(find("coachButton")); ++i)
        turnWheel(window, middle, -1);
    EXPECT_TRUE(inView(find("companyField")));
    EXPECT_TRUE(inView(find("personRow_ann.lee@client.test")));
    render("long-notes-editing-end");

    // Escape: the lines are drawn again, a window of them built, in view.
    find("notesEdit")->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto lines = built();
        return !shown(find("notesEdit")) && std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return inView(line.second); });
    }));
    EXPECT_LT(built().size(), 250u);
    render("long-notes-edited");
}

// A click on a drawn line of the notes, short, folded or twenty-five thousand lines long, opens
// the editor with its caret at the clicked character of that line (its start or its end here),
// shown where the user saw the line; what is typed lands there, and Escape draws the lines again
// with the edited line still where it was.
TEST_F(MeetingPageView, AClickOnALineOfTheNotesTypesThereAndKeepsThatLineInView)
{
    QStringList written;
    for (int i = 0; i < 25000; ++i)
        written << (i % 2 ? QStringLiteral("- b%1").arg(i) : QStringLiteral("t%1").arg(i));
    const QString longNotes = written.join(QLatin1Char('\n'));
    enum class Scroll { none, toLine, farDown };
    const struct {
        const char* name;
        QString notes;
        bool folded;       // the service's notes, shown to their first section
        Scroll scroll;     // how the line is brought into view first
        QString line;      // the drawn text clicked; empty: the line in the window's middle
        bool atEnd;        // clicked right of its text, else at its first character
        QString before;    // the line in the notes once "Hello" is typed, "Hello" marking where
        // How far the line may move: at the page's top the page cannot move down, so the line
        // goes up by what the editor hides above it (the status line).
        qreal moves;
    } cases[] = {
        {"short notes, a bullet at its end", kNotes, false, Scroll::none, "Who signs?", true, "- Who signs?Hello", 2},
        {"short notes, a heading at its start", kNotes, false, Scroll::none, "Ask", false, "# HelloAsk", 2},
        {"folded notes, their first section", kNotes, true, Scroll::none, "Three seats, renewal in May.", false,
         "HelloThree seats, renewal in May.", 30},
        {"long notes, line 140", longNotes, false, Scroll::toLine, "t140", false, "Hellot140", 2},
        {"long notes, a line far down", longNotes, false, Scroll::farDown, "", true, "", 2},
    };
    const QPointF middle(window.width() / 2.0, window.height() / 2.0);
    // The drawn lines' text items, visible, by their text.
    const auto drawn = [&] {
        std::map<QString, QQuickItem*> lines;
        for (const char* kind : {"heading", "text", "bullet"})
            for (QQuickItem* line : findAll(window.contentItem(), QString::fromLatin1(kind)))
                if (line->isVisible())
                    lines[line->property("text").toString()] = line;
        return lines;
    };
    // Where a drawn line's text starts in the window.
    const auto textTop = [](QQuickItem* line) { return line->mapToScene(QPointF(0, line->property("topPadding").toReal())).y(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes = c.notes;
        setSection(c.folded ? std::nullopt : std::optional(notes), c.folded ? std::optional(serviceEntry(notes)) : std::nullopt);
        state->bindings.setNotes = [this](const QString& n) {
            notes = n;
            setSection(notes, std::nullopt);
        };
        QMetaObject::invokeMethod(root.get(), "positionViewAtBeginning");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !drawn().empty(); }));

        QString clicked = c.line;
        if (c.scroll == Scroll::toLine) {
            // Until the line stands in the window's upper half once the list is still: the notches'
            // motion may go on after the last one on a busy machine.
            const auto reached = [&] {
                return QTest::qWaitFor([&] { return root->property("still").toBool(); }, 30000) && drawn().count(clicked)
                    && inView(drawn().at(clicked)) && textTop(drawn().at(clicked)) < window.height() / 2.0;
            };
            for (int i = 0; i < 60 && !reached(); ++i)
                turnWheel(window, middle, -2);
        } else if (c.scroll == Scroll::farDown) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return shown(find("scrollBar")); }));
            dragHandle(window, find("scrollBar"), window.height());
            turnWheel(window, middle, 6);
            ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("still").toBool(); }));
            qreal nearest = window.height();
            for (const auto& [text, line] : drawn()) {
                const qreal off = std::abs(line->mapToScene(QPointF(0, line->height() / 2)).y() - middle.y());
                if (inView(line) && off < nearest) {
                    nearest = off;
                    clicked = text;
                }
            }
            ASSERT_GT(clicked.mid(1).toInt(), 20000) << clicked.toStdString();
        }
        // Where the user sees it: in the frame drawn.
        window.grabWindow();
        ASSERT_TRUE(drawn().count(clicked)) << clicked.toStdString();
        QQuickItem* line = drawn().at(clicked);
        ASSERT_TRUE(inView(line));
        const qreal seenAt = textTop(line);
        // Its source line, and what it becomes.
        const QStringList sources = notes.split(QLatin1Char('\n'));
        const qsizetype source = sources.indexOf(sources.filter(clicked).value(0));
        ASSERT_GE(source, 0);
        const QString before = c.before.isEmpty() ? sources.at(source) + "Hello" : c.before;
        const QPointF at = c.atEnd ? QPointF(line->width() - 4, line->height() / 2)
                                   : QPointF(1, line->property("topPadding").toReal() + 4);
        QTest::mouseClick(&window, Qt::LeftButton, {}, line->mapToScene(at).toPoint());

        // The editor, its caret on that line where it showed.
        QQuickItem* edit = find("notesEdit");
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(edit) && edit->hasActiveFocus(); }));
        const auto caretTop = [&] { return edit->mapToScene(edit->property("cursorRectangle").toRectF().topLeft()).y(); };
        const auto caretInView = [&] {
            EXPECT_NEAR(caretTop(), seenAt, c.moves);
            EXPECT_TRUE(caretTop() >= 0 && caretTop() < window.height() - 20) << caretTop();
        };
        caretInView();
        render(QStringLiteral("notes-click-%1").arg(&c - cases));

        for (const char key : {'H', 'e', 'l', 'l', 'o'})
            QTest::keyClick(&window, key);
        EXPECT_EQ(notes.split(QLatin1Char('\n')).value(source), before);
        caretInView();

        // Escape: the lines again, the edited one where it was.
        QTest::keyClick(&window, Qt::Key_Escape);
        const QString edited = NotesMarkdown::lines(before).at(0).text;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(edit) && drawn().count(edited); }));
        EXPECT_TRUE(inView(drawn().at(edited)));
        EXPECT_NEAR(textTop(drawn().at(edited)), seenAt, c.moves);
        render(QStringLiteral("notes-clicked-%1").arg(&c - cases));
    }
}

// Notes of 25 000 lines whose rows differ in height: headings, lines that wrap, bullets, blank
// lines, then what lies between the notes and the guests, and the guests.
QString unevenNotes()
{
    QStringList written;
    for (int i = 0; i < 25000; ++i) {
        if (i % 40 == 0)
            written << QStringLiteral("## Part %1").arg(i);
        else if (i % 9 == 4)
            written << QString();
        else if (i % 5 == 2)
            written << QStringLiteral("t%1 ").arg(i) + QStringLiteral("a line long enough to wrap over the notes' width once or twice ").repeated(2);
        else
            written << (i % 2 ? QStringLiteral("- b%1").arg(i) : QStringLiteral("t%1").arg(i));
    }
    return written.join(QLatin1Char('\n'));
}

// The scroll bar's handle dragged to the end of long notes, and End, show the page's true end (the
// guests and the coach button) with no wheel after; Home shows the top again.
TEST_F(MeetingPageView, TheScrollBarAndEndReachTheTrueEndOfLongNotes)
{
    notes = unevenNotes();
    setSection(notes, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(find("scrollBar")) && inView(find("meetingTitle")); }));
    // The coach button ends the page, above its bottom margin: nothing is left below. The rows
    // built at the end are laid out in the frames after they are made.
    const auto atTheEnd = [&](const char* how) {
        const auto ended = [&] {
            QQuickItem* coach = find("coachButton");
            return coach && inView(coach) && std::abs(coach->mapToScene(QPointF(0, coach->height())).y() - (root->height() - 24)) < 1;
        };
        EXPECT_TRUE(QTest::qWaitFor(ended)) << how;
        for (const CustomerCall::Guest& guest : call.guests)
            EXPECT_TRUE(inView(find("personRow_" + guest.email))) << how << ": " << guest.email.toStdString();
    };

    dragHandle(window, find("scrollBar"), window.height(), 8, [] { QCoreApplication::processEvents(); });
    atTheEnd("dragged to the end");
    render("long-notes-dragged-end");

    QTest::keyClick(&window, Qt::Key_Home);
    EXPECT_TRUE(QTest::qWaitFor([&] { return inView(find("meetingTitle")); }));
    EXPECT_TRUE(root->property("atYBeginning").toBool());

    QTest::keyClick(&window, Qt::Key_End);
    atTheEnd("End");
}

// The wheel over 25 000 note lines of other heights (headings, wrapped lines, bullets, blank lines),
// 30 notches down and 15 back a tenth of a second apart: the window settles after each turn (no
// frame drawn a second after the last notch), and the lines in view lie edge to edge and hold still.
TEST_F(MeetingPageView, TheWheelOverRowsOfOtherHeightsSettles)
{
    notes = unevenNotes();
    setSection(notes, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(find("scrollBar")) && inView(find("meetingTitle")); }));
    const QPointF middle(window.width() / 2.0, window.height() / 2.0);
    // The note lines wholly in view, top to bottom.
    const auto linesInView = [&] {
        QList<QQuickItem*> lines = findAll(window.contentItem(), "notesLine");
        lines.removeIf([&](QQuickItem* line) {
            const QRectF at = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
            return !line->isVisible() || at.top() < 0 || at.bottom() > window.height();
        });
        std::sort(lines.begin(), lines.end(), [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
        return lines;
    };
    QTest::mouseMove(&window, middle.toPoint());
    for (const int notches : {-30, 15}) {
        SCOPED_TRACE(notches);
        FrameWatch frames(window);
        turnWheel(window, middle, notches, 100);
        ASSERT_TRUE(frames.settle()) << "still drawing a second after the last notch";
        EXPECT_GT(frames.frames(), 10) << "the page moved as the wheel turned";
        const auto lines = linesInView();
        ASSERT_GE(lines.size(), 10);
        for (qsizetype i = 1; i < lines.size(); ++i)
            EXPECT_NEAR(lines[i]->mapToScene({0, 0}).y(), lines[i - 1]->mapToScene({0, lines[i - 1]->height()}).y(), 0.01) << "line " << i;
        std::vector<qreal> tops;
        for (QQuickItem* line : lines)
            tops.push_back(line->mapToScene({0, 0}).y());
        QTest::qWait(300);
        const auto still = linesInView();
        ASSERT_EQ(still.size(), lines.size());
        for (qsizetype i = 0; i < still.size(); ++i)
            EXPECT_EQ(still[i]->mapToScene({0, 0}).y(), tops[size_t(i)]) << "line " << i << " moved at rest";
    }
    EXPECT_FALSE(inView(find("meetingTitle")));
}

// The handle dragged down from the top a little at a time over rows of other heights: the page
// follows it at every step, never pulled back to its top as the rows built change its origin.
TEST_F(MeetingPageView, TheScrollBarDraggedFromTheTopMovesThePageAtEveryStep)
{
    notes = unevenNotes();
    setSection(notes, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(find("scrollBar")) && inView(find("meetingTitle")); }));
    QQuickItem* bar = find("scrollBar");
    // The page's top edge against the list's origin: 0 at the top.
    const auto down = [&] { return root->property("contentY").toReal() - root->property("originY").toReal(); };
    std::vector<qreal> steps;
    dragHandle(window, bar, 40, 20, [&] {
        QCoreApplication::processEvents();
        steps.push_back(down());
    });
    ASSERT_EQ(steps.size(), 21u);
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_GT(steps[i], 0) << (i + 1 < steps.size() ? "pulled back to the top at step " : "back at the top once released, step ") << i;
    EXPECT_FALSE(inView(find("meetingTitle")));
}

// The page's keys with the focus on the page, and in a text field, which keeps them; Tab reaches
// the page's controls in reading order, brings each into view and rings it.
TEST_F(MeetingPageView, TheKeysMoveThePageOutsideItsTextFields)
{
    root->setHeight(420);
    window.resize(624, 420);
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(find("scrollBar")); }));
    const auto y = [&] { return root->property("contentY").toReal(); };

    QTest::keyClick(&window, Qt::Key_PageDown);
    QCoreApplication::processEvents();
    const qreal paged = y();
    EXPECT_GT(paged, root->property("originY").toReal());

    // In the company field, the keys are the field's own.
    QQuickItem* company = find("companyField");
    ASSERT_TRUE(company && inView(company));
    QTest::mouseClick(&window, Qt::LeftButton, {}, company->mapToScene(QPointF(4, company->height() / 2)).toPoint());
    QCoreApplication::processEvents();
    ASSERT_TRUE(company->hasActiveFocus());
    for (const Qt::Key key : {Qt::Key_Home, Qt::Key_PageUp, Qt::Key_Up, Qt::Key_Space}) {
        QTest::keyClick(&window, key);
        QCoreApplication::processEvents();
        EXPECT_EQ(y(), paged) << key;
    }
    // Return keeps what was typed and the field keeps the keys; once Shift+Tab left it for the
    // control above, the keys move the page again.
    QTest::keyClick(&window, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_TRUE(company->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Backtab, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    ASSERT_FALSE(company->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Home);
    QCoreApplication::processEvents();
    EXPECT_TRUE(root->property("atYBeginning").toBool());

    // Tab from the page's top: the back link first, the coach button last, each in view and
    // ringed as it comes.
    window.activeFocusItem()->setFocus(false);
    root->forceActiveFocus();
    QStringList order;
    for (int i = 0; i < 30 && !find("coachButton")->hasActiveFocus(); ++i) {
        QTest::keyClick(&window, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QQuickItem* focused = window.activeFocusItem();
        ASSERT_TRUE(focused);
        QQuickItem* named = focused;
        while (named && named->objectName().isEmpty())
            named = named->parentItem();
        order << (named ? named->objectName() : QString());
        EXPECT_TRUE(inView(focused)) << order.back().toStdString();
    }
    ASSERT_TRUE(find("coachButton")->hasActiveFocus()) << order.join(", ").toStdString();
    EXPECT_EQ(order.value(0), "backLink") << order.join(", ").toStdString();
    for (const char* control : {"segmentCustomer", "segmentOther", "goalText", "companyField", "rolePill"})
        EXPECT_TRUE(order.contains(QString::fromLatin1(control))) << control << ": " << order.join(", ").toStdString();
    EXPECT_LT(order.indexOf("goalText"), order.indexOf("companyField"));
    EXPECT_LT(order.indexOf("companyField"), order.indexOf("rolePill"));
    QQuickItem* ring = findItem(find("coachButton"), "focusRing");
    ASSERT_TRUE(ring);
    EXPECT_TRUE(shown(ring));

    // Return presses the focused button.
    state->actions.onStart = [this] { picked << "coach"; };
    QTest::keyClick(&window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(picked.contains("coach"));
}

// Tab reaches the drawn lines of the notes top to bottom (blank lines aside), each brought into
// view and ringed; Return or Space on a line far below the window's first view opens the editor
// with the caret at that line's start, as a click there does.
TEST_F(MeetingPageView, TabReachesTheLinesOfTheNotesAndTheirKeyEditsThere)
{
    root->setHeight(420);
    window.resize(624, 420);
    QStringList written;
    for (int i = 0; i < 60; ++i)
        written << (i == 0 ? QStringLiteral("# Plan") : i == 10 ? QString() : i % 2 ? QStringLiteral("- b%1").arg(i) : QStringLiteral("t%1").arg(i));
    const QString target = QStringLiteral("t40");
    // The drawn texts Tab is to reach, in order, down to the target.
    QStringList expected;
    for (const QString& source : written.mid(0, 41))
        if (!source.isEmpty())
            expected << NotesMarkdown::lines(source).at(0).text;
    ASSERT_EQ(expected.back(), target);
    // The drawn line holding the focus, and its text.
    const auto focusedLine = [&]() -> QQuickItem* {
        for (QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem())
            if (item->objectName() == "notesLine")
                return item;
        return nullptr;
    };
    const auto textOf = [](QQuickItem* line) {
        for (const char* kind : {"heading", "text", "bullet"})
            if (QQuickItem* item = findItem(line, QString::fromLatin1(kind)))
                return item->property("text").toString();
        return QString();
    };

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        notes = written.join(QLatin1Char('\n'));
        setSection(notes, std::nullopt);
        state->bindings.setNotes = [this](const QString& n) { notes = n; };
        QMetaObject::invokeMethod(root.get(), "positionViewAtBeginning");
        // The walk starts from the page's top, not from the line the last edit left the keys on.
        if (QQuickItem* focused = window.activeFocusItem())
            focused->setFocus(false);
        root->forceActiveFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(find("scrollBar")) && inView(find("meetingTitle")); }));

        QStringList reached;
        for (int i = 0; i < 80 && reached.value(reached.size() - 1) != target; ++i) {
            QTest::keyClick(&window, Qt::Key_Tab);
            QCoreApplication::processEvents();
            if (QQuickItem* line = focusedLine()) {
                reached << textOf(line);
                EXPECT_TRUE(inView(window.activeFocusItem())) << reached.back().toStdString();
            }
        }
        ASSERT_EQ(reached, expected);
        QQuickItem* ring = findItem(focusedLine(), "focusRing");
        ASSERT_TRUE(ring);
        window.grabWindow();
        EXPECT_TRUE(shown(ring));
        EXPECT_TRUE(inView(ring));

        QTest::keyClick(&window, key);
        QQuickItem* edit = find("notesEdit");
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(edit) && edit->hasActiveFocus(); }));
        for (const char c : {'H', 'e', 'l', 'l', 'o'})
            QTest::keyClick(&window, c);
        EXPECT_EQ(notes.split(QLatin1Char('\n')).value(40), "Hello" + target);
        const QRectF caret = edit->mapRectToScene(edit->property("cursorRectangle").toRectF());
        EXPECT_TRUE(caret.top() >= 0 && caret.bottom() <= window.height()) << caret.top();
        QTest::keyClick(&window, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(edit); }));
    }
}

// Long notes, whose lines of other heights move the list's origin as the rows at a new place are
// built: from the page's top Page Down and Space move it a page less a line, and the list does not
// follow its origin back to its top.
TEST_F(MeetingPageView, PageDownAndSpaceFromTheTopOfLongNotesMoveAPage)
{
    QStringList written;
    for (int i = 0; i < 2000; ++i)
        written << (i % 2 ? QStringLiteral("- b%1").arg(i) : QStringLiteral("t%1").arg(i));
    notes = written.join(QLatin1Char('\n'));
    setSection(notes, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(find("scrollBar")); }));
    const auto moved = [&] { return root->property("contentY").toReal() - root->property("originY").toReal(); };
    // A click beside the column, where no control is: the page's keys are its own, not those of
    // the first stop the window put the focus on.
    QTest::mouseClick(&window, Qt::LeftButton, {}, root->mapToScene(QPointF(4, root->height() / 2)).toPoint());
    for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_Space}) {
        QTest::keyClick(&window, Qt::Key_Home);
        ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("atYBeginning").toBool(); })) << key;
        QTest::keyClick(&window, key);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            window.grabWindow();
        }
        EXPECT_GT(moved(), window.height() / 2.0) << key;
        EXPECT_LT(moved(), window.height()) << key;
    }
}

// Return or Escape ends an edit where it was made: the keyboard stays on the goal shown in its
// editor's place, on the line of the notes the caret was on and in the company field, each ringed,
// and the next Tab goes on from there, not from the page's first control. The goal opened from the
// keys (Return, Enter, Space or a screen reader's press) is typed on at its end.
TEST_F(MeetingPageView, ReturnOrEscapeLeavesTheKeyboardOnWhatWasEdited)
{
    notes = kNotes;
    setSection(notes, std::nullopt);
    QStringList companies;
    state->actions.onCompany = [&](const QString& company) { companies << company; };
    // The named item the focus is in, and the drawn line of the notes it is on.
    const auto focusedName = [&] {
        for (QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem())
            if (!item->objectName().isEmpty())
                return item->objectName();
        return QString();
    };
    const auto focusedLine = [&] {
        for (QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem())
            if (item->objectName() == "notesLine")
                for (const char* kind : {"heading", "text", "bullet"})
                    if (QQuickItem* text = findItem(item, QString::fromLatin1(kind)))
                        return text->property("text").toString();
        return QString();
    };
    const auto tabUntil = [&](const std::function<bool()>& there) {
        root->forceActiveFocus();
        for (int i = 0; i < 40 && !there(); ++i) {
            QTest::keyClick(&window, Qt::Key_Tab);
            QCoreApplication::processEvents();
        }
        return there();
    };
    const auto type = [&](const char* text) {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(&window, *c);
    };
    const auto ringed = [&] {
        window.grabWindow();
        return shown(findItem(window.activeFocusItem(), "focusRing"));
    };
    // Tab goes on to a control further down the page.
    const auto tabGoesOn = [&] {
        const qreal from = window.activeFocusItem()->mapToScene(QPointF(0, 0)).y();
        QTest::keyClick(&window, Qt::Key_Tab);
        QCoreApplication::processEvents();
        return window.activeFocusItem()->mapToScene(QPointF(0, 0)).y() > from;
    };
    QQuickItem* goalEdit = find("goalEdit");
    QQuickItem* notesEdit = find("notesEdit");
    QQuickItem* company = find("companyField");
    ASSERT_TRUE(goalEdit && notesEdit && company);

    // Every way the keys open the goal's editor (a screen reader's press too), and both ways of
    // leaving it.
    const auto press = [this](Qt::Key key) { return [this, key] { QTest::keyClick(&window, key); }; };
    const struct {
        const char* opened;
        std::function<void()> open;
        Qt::Key leave;
    } goalEdits[] = {
        {"Return", press(Qt::Key_Return), Qt::Key_Return},
        {"Space", press(Qt::Key_Space), Qt::Key_Escape},
        {"Enter", press(Qt::Key_Enter), Qt::Key_Return},
        {"the press action",
         [&] {
             QAccessibleInterface* node = QAccessible::queryAccessibleInterface(window.activeFocusItem());
             ASSERT_TRUE(node && node->actionInterface());
             node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         },
         Qt::Key_Escape},
    };
    for (const auto& edit : goalEdits) {
        SCOPED_TRACE(edit.opened);
        // A goal set anew (as from another window), so the editor's caret is not left at its end
        // by the edit before.
        state->setGoal(QStringLiteral("Learn who signs off, asked by ") + QString::fromLatin1(edit.opened));
        ASSERT_TRUE(tabUntil([&] { return focusedName() == "goalText"; }));
        const QString before = goal;
        edit.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(goalEdit) && goalEdit->hasActiveFocus(); }));
        // Opened from the keys, the goal is typed on at its end.
        type(" soon!");
        QTest::keyClick(&window, edit.leave);
        QCoreApplication::processEvents();
        EXPECT_FALSE(shown(goalEdit));
        EXPECT_EQ(goal.toStdString(), (before + QStringLiteral(" soon!")).toStdString());
        EXPECT_EQ(focusedName(), "goalText");
        EXPECT_TRUE(ringed());
        EXPECT_TRUE(tabGoesOn()) << focusedName().toStdString();
    }

    ASSERT_TRUE(tabUntil([&] { return focusedLine() == "Three seats, renewal in May."; }));
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(notesEdit) && notesEdit->hasActiveFocus(); }));
    type("Now ");
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(notesEdit); }));
    EXPECT_TRUE(notes.contains(QStringLiteral("Now Three seats"))) << notes.toStdString();
    // The stand-in section still draws the notes as they were: the line is the same.
    EXPECT_EQ(focusedLine(), "Three seats, renewal in May.");
    EXPECT_TRUE(ringed());
    EXPECT_TRUE(tabGoesOn()) << focusedName().toStdString();

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(tabUntil([&] { return company->hasActiveFocus(); }));
        QTest::keyClick(&window, Qt::Key_End);
        type("x");
        QTest::keyClick(&window, key);
        QCoreApplication::processEvents();
        EXPECT_TRUE(company->hasActiveFocus());
        EXPECT_TRUE(tabGoesOn()) << focusedName().toStdString();
    }
    // Return keeps what was typed; Escape leaves it typed until the field is left.
    ASSERT_EQ(companies.size(), 2);
    EXPECT_EQ(companies[0], "Client Cox");
}

// The goal is one paragraph: Tab moves on from its editor rather than typing a tab. The notes take
// a tab where one is typed; Ctrl+Tab moves on from them.
TEST_F(MeetingPageView, TabLeavesTheGoalAndCtrlTabTheNotes)
{
    QQuickItem* goalEdit = find("goalEdit");
    QQuickItem* notesEdit = find("notesEdit");
    ASSERT_TRUE(goalEdit && notesEdit);
    const auto focusIn = [&](QQuickItem* item) {
        QQuickItem* focused = window.activeFocusItem();
        return focused == item || item->isAncestorOf(focused);
    };
    state->clickGoal();
    state->setFocus(QStringLiteral("goal"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return goalEdit->hasActiveFocus(); }));
    QTest::keyClick(&window, Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_FALSE(goal.contains(QLatin1Char('\t')));
    EXPECT_FALSE(goalEdit->hasActiveFocus());
    EXPECT_NE(window.activeFocusItem(), nullptr);
    QTest::keyClick(&window, Qt::Key_Backtab, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(goal.contains(QLatin1Char('\t')));

    state->clickNotes();
    state->setFocus(QStringLiteral("notes"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notesEdit->hasActiveFocus(); }));
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_TRUE(notes.contains(QLatin1Char('\t'))) << notes.toStdString();
    EXPECT_TRUE(notesEdit->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(notesEdit); }));
    ASSERT_TRUE(window.activeFocusItem());
    EXPECT_FALSE(focusIn(notesEdit));
    EXPECT_NE(window.activeFocusItem(), root.get());
}

// A text field shows that it holds the keyboard, also after a click: a frame round the company
// field, the goal's editor and the notes' editor, only while the field has the focus.
TEST_F(MeetingPageView, TextFieldsShowAFrameWhileTheyHoldTheKeyboard)
{
    setSection(std::nullopt, std::nullopt);
    const auto clickOn = [&](QQuickItem* item) {
        QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene(QPointF(6, item->height() / 2)).toPoint());
        QCoreApplication::processEvents();
    };
    const struct {
        const char* click;
        const char* field;
        const char* box; // what holds the frame
        Qt::Key leave;
    } cases[] = {{"companyField", "companyField", "companyField", Qt::Key_Tab},
                 {"goalText", "goalEdit", "goalEditor", Qt::Key_Escape},
                 {"notesPrompt", "notesEdit", "notesEditor", Qt::Key_Escape},
                 {"nameField", "nameField", "nameField", Qt::Key_Tab}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        QQuickItem* field = find(QString::fromLatin1(c.field));
        ASSERT_TRUE(field);
        clickOn(find(QString::fromLatin1(c.click)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
        window.grabWindow();
        QQuickItem* frame = findItem(find(QString::fromLatin1(c.box)), "fieldFrame");
        ASSERT_TRUE(frame);
        EXPECT_TRUE(shown(frame));
        QTest::keyClick(&window, c.leave);
        QCoreApplication::processEvents();
        EXPECT_FALSE(field->hasActiveFocus());
        EXPECT_FALSE(shown(frame));
    }
}

// Long notes opened in full and read to their end: "See less" folds them to their first section,
// which then shows with the link under it, and the page goes on under the link.
TEST_F(MeetingPageView, FoldingLongNotesAtTheirEndShowsTheirFirstSection)
{
    QStringList written{QStringLiteral("# Plan"), QStringLiteral("First part."), QStringLiteral("# Detail")};
    for (int i = 0; i < 25000; ++i)
        written << QStringLiteral("t%1").arg(i);
    notes = written.join(QLatin1Char('\n'));
    state->actions.onExpandNotes = [this](bool open) { setSection(std::nullopt, serviceEntry(notes), std::nullopt, false, open); };
    setSection(std::nullopt, serviceEntry(notes), std::nullopt, false, true);
    const QPointF middle(window.width() / 2.0, window.height() / 2.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnLines().value(0) == "heading:Plan"; }));

    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(find("scrollBar")); }));
    dragHandle(window, find("scrollBar"), window.height());
    for (int i = 0; i < 20 && !inView(find("coachButton")); ++i)
        turnWheel(window, middle, -1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inView(find("seeMore")); }));
    QQuickItem* link = find("seeMore");
    ASSERT_EQ(link->property("text").toString(), "See less");
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("still").toBool(); }));
    QTest::mouseClick(&window, Qt::LeftButton, {}, link->mapToScene(QPointF(4, link->height() / 2)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("seeMore") && find("seeMore")->property("text").toString() == "See more"; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnLines() == QStringList{"heading:Plan", "text:First part."}; }));
    EXPECT_TRUE(inView(find("meetingTitle")));
    EXPECT_TRUE(inView(find("seeMore")));
    EXPECT_TRUE(inView(find("coachButton")));
    render("long-notes-folded");
}

// An invitation titled by a megabyte without a space (the desktop's calendar passes any length):
// the title takes three lines, ending in "…", and only what they hold is laid out; the whole
// title is in the tip of the pointer resting on it, itself what the screen holds beside the title.
TEST_F(MeetingPageView, AMegabyteTitleWithoutASpaceTakesThreeLinesAndItsTip)
{
    const QString title(1'000'000, QLatin1Char('T'));
    call.title = title;
    state->setCall(call);
    render("megabyte-title");
    QQuickItem* shownTitle = find("meetingTitle");
    ASSERT_TRUE(shown(shownTitle));
    EXPECT_LE(shownTitle->property("lineCount").toInt(), 3);
    EXPECT_TRUE(shownTitle->property("cut").toBool());
    const QString laidOut = shownTitle->property("text").toString();
    EXPECT_TRUE(laidOut.endsWith(QChar(0x2026)));
    EXPECT_LT(laidOut.size(), 2000);
    EXPECT_LT(shownTitle->height(), 120);
    EXPECT_TRUE(shown(find("dateText"))) << "the page goes on under the title";

    // On a screen 700 high where the window stands.
    auto& windows = static_cast<FakeWindowSystem&>(WindowSystem::shared());
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    const ScreenInfo screen{QRect(origin, QSize(1440, 700)), QRect(origin + QPoint(0, 25), QSize(1440, 675)), true};
    const struct Screens {
        FakeWindowSystem& windows;
        QList<ScreenInfo> before = windows.screenList;
        ~Screens() { windows.screenList = before; }
    } screens{windows};
    windows.screenList = {screen};
    QTest::mouseMove(&window, shownTitle->mapToScene(QPointF(60, 12)).toPoint());
    QObject* tip = shownTitle->findChild<QObject*>(QStringLiteral("tooltip"), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(tip);
    time->advance(TipAnchor::kRestSeconds);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip->property("visible").toBool(); }));
    EXPECT_EQ(tip->property("text").toString(), title);
    auto* box = tip->property("background").value<QQuickItem*>();
    ASSERT_TRUE(box);
    EXPECT_LT(box->height(), 1000);
    // Beside the title, never over it, and within the screen: what fits there of the title.
    const QRectF tipOnScreen(box->mapToGlobal(QPointF(0, 0)), box->size());
    const QRectF titleOnScreen(shownTitle->mapToGlobal(QPointF(0, 0)), shownTitle->size());
    EXPECT_FALSE(tipOnScreen.intersects(titleOnScreen));
    EXPECT_TRUE(QRectF(screen.available).contains(tipOnScreen)) << tipOnScreen.y() << " + " << tipOnScreen.height();
    render("megabyte-title-tip");
}

TEST_F(MeetingPageView, FoldedNotesTheHeaderAndTheCoachButton)
{
    QImage image = render("folded");
    EXPECT_EQ(find("meetingTitle")->property("text").toString(), "Pricing review");
    EXPECT_EQ(find("dateText")->property("text").toString(), "Today · 14:00 – 14:30");
    EXPECT_FALSE(shown(find("liveDot")));
    EXPECT_EQ(find("goalText")->property("text").toString(), goal);
    EXPECT_EQ(find("goalSource")->property("text").toString(), "From the invite.");
    EXPECT_TRUE(shown(find("goalSource")));
    EXPECT_TRUE(shown(find("statusLine")));
    EXPECT_TRUE(find("statusText")->property("text").toString().startsWith("Prepared by Norvane"));
    EXPECT_FALSE(shown(find("resetLink")));
    EXPECT_EQ(drawnLines(), (QStringList{"heading:Account", "text:Three seats, renewal in May."}));
    EXPECT_EQ(find("seeMore")->property("text").toString(), "See more");
    // A screen reader reads each line by its text, and finds the notes' edit button.
    QAccessible::setActive(true);
    window.grabWindow();
    const AccessibleNames tree = accessibleNames(window);
    for (const char* name : {"Account", "Three seats, renewal in May.", "Edit notes", "See more"})
        EXPECT_TRUE(tree.shown.contains(QString::fromUtf8(name))) << name;
    EXPECT_TRUE(shown(find("pullButton")));
    EXPECT_EQ(find("companyField")->property("text").toString(), "Client Co");
    QQuickItem* coach = find("coachButton");
    ASSERT_TRUE(shown(coach));
    EXPECT_EQ(coach->property("text").toString(), "Start coaching");
    // The button's face is the brand colour.
    EXPECT_EQ(pixelAt(image, coach, QPointF(4, coach->height() / 2)), Palette::brand());

    // Opened: all of the notes, "See less".
    setSection(std::nullopt, serviceEntry(kNotes), std::nullopt, false, true);
    render("open");
    EXPECT_EQ(drawnLines(), (QStringList{"heading:Account", "text:Three seats, renewal in May.", "heading:Ask",
                                         "bullet:Who signs?", "bullet:Budget for the pilot?"}));
    EXPECT_EQ(find("seeMore")->property("text").toString(), "See less");

    // Live and coached: the dot stops pulsing, the button stops coaching.
    state->setFlags(true, true, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(find("liveDot")));
    EXPECT_FALSE(find("liveDot")->property("pulses").toBool());
    EXPECT_TRUE(shown(find("liveText")));
    EXPECT_EQ(coach->property("text").toString(), "Stop coaching");
    state->setFlags(true, false, false);
    EXPECT_TRUE(find("liveDot")->property("pulses").toBool());
}

TEST_F(MeetingPageView, TypingStatesThroughThePreview)
{
    state->setPreview("goal");
    render("typing-goal");
    EXPECT_TRUE(shown(find("goalEditor")));
    EXPECT_FALSE(shown(find("goalText")));
    EXPECT_FALSE(shown(find("goalSource")));
    EXPECT_EQ(find("goalEdit")->property("text").toString(), goal);

    notes = QStringLiteral("Ask about the pilot budget\n");
    state->setPreview("notes");
    render("typing-notes");
    EXPECT_TRUE(shown(find("goalText")));
    EXPECT_TRUE(shown(find("notesEditor")));
    EXPECT_FALSE(shown(find("notesText")));
    EXPECT_FALSE(shown(find("statusLine")));
    EXPECT_EQ(find("notesEdit")->property("text").toString(), notes);

    // Blank notes show the prompt.
    state->setPreview("");
    setSection(QStringLiteral("  \n "), serviceEntry(kNotes));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(find("notesPrompt")));
    EXPECT_TRUE(drawnLines().isEmpty());
    EXPECT_FALSE(shown(find("seeMore")));

    // Only the notes block.
    state->setPreviewNotesOnly(true);
    setSection(std::nullopt, serviceEntry(kNotes));
    render("notes-only");
    EXPECT_FALSE(shown(find("meetingTitle")));
    EXPECT_FALSE(shown(find("coachButton")));
    EXPECT_TRUE(shown(find("notesBlock")));
    EXPECT_LT(root->implicitHeight(), 200);
}

TEST_F(MeetingPageView, TextsKeepTheirSizeFromReadingToEditing)
{
    const auto drawn = [this](const char* name) {
        QQuickItem* item = find(name);
        return item ? textSize(item) : -1.0;
    };
    // 12.5, drawn at the whole size above: the toolkit draws whole pixel sizes only.
    setSection(std::nullopt, serviceEntry(kNotes), std::nullopt, false, true);
    render("sizes-reading");
    for (const char* name : {"dateText", "goalText", "heading", "bullet", "bulletMark", "companyField"})
        EXPECT_DOUBLE_EQ(drawn(name), 13.0) << name;

    state->setPreview("notes");
    render("sizes-editing-notes");
    EXPECT_DOUBLE_EQ(drawn("notesEdit"), 13.0);
    state->setPreview("goal");
    render("sizes-editing-goal");
    EXPECT_DOUBLE_EQ(drawn("goalEdit"), 13.0);
}

TEST_F(MeetingPageView, WaitCountLockedAndTheSwitchQuestion)
{
    setSection(std::nullopt, serviceEntry(kNotes), time->now().addMSecs(12200));
    render("wait");
    QQuickItem* wait = find("waitText");
    ASSERT_TRUE(shown(wait));
    EXPECT_EQ(wait->property("text").toString(), "Try again in 13 s");
    time->advance(12);
    QCoreApplication::processEvents();
    EXPECT_EQ(find("waitText")->property("text").toString(), "Try again in 1 s");
    time->advance(0.2);
    time->advance(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(find("waitText"));
    ASSERT_TRUE(shown(find("pullButton")));
    EXPECT_EQ(find("pullButton")->opacity(), 1.0);

    QAccessibleInterface* pull = QAccessible::queryAccessibleInterface(find("pullButton"));
    ASSERT_TRUE(pull);
    EXPECT_FALSE(pull->state().disabled);
    EXPECT_TRUE(pull->state().focusable);
    EXPECT_TRUE(find("pullButton")->activeFocusOnTab());

    // Dimmed while the notes are written, it is off as it looks: no stop for the keys, read as
    // unavailable, with why as the page says it.
    setSection(std::nullopt, serviceEntry(kNotes, "writing"));
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(find("pullButton")->opacity(), 0.45);
    pull = QAccessible::queryAccessibleInterface(find("pullButton"));
    ASSERT_TRUE(pull);
    EXPECT_EQ(pull->role(), QAccessible::Button);
    EXPECT_EQ(pull->text(QAccessible::Name), QStringLiteral("Pull context"));
    EXPECT_TRUE(pull->state().disabled);
    EXPECT_FALSE(pull->state().focusable);
    EXPECT_FALSE(find("pullButton")->activeFocusOnTab());
    EXPECT_TRUE(pull->actionInterface() && pull->actionInterface()->actionNames().isEmpty());
    EXPECT_EQ(pull->text(QAccessible::Description), QStringLiteral("Writing notes from your earlier calls\u2026"));

    setSection(std::nullopt, serviceEntry(kNotes), std::nullopt, true);
    state->setFlags(false, false, true);
    render("locked");
    QQuickItem* locked = find("lockedText");
    ASSERT_TRUE(shown(locked));
    EXPECT_EQ(locked->property("text").toString(), "Pull context is off once coaching starts");
    QObject* help = locked->findChild<QObject*>("lockedHelp");
    ASSERT_TRUE(help);
    EXPECT_EQ(help->property("text").toString(), MeetingPageState::kLockedHelp);
    EXPECT_EQ(find("coachButton")->property("text").toString(), "Switch to this call");

    state->pressCoach();
    render("switch");
    QObject* alert = findPopup(window.contentItem(), "switchAlert");
    ASSERT_TRUE(alert && alert->property("visible").toBool());
    QQuickItem* box = popupContent(alert);
    EXPECT_EQ(findItem(box, "alertTitle")->property("text").toString(), "Switch to this call?");
    EXPECT_EQ(findItem(box, "alertMessage")->property("text").toString(),
              "Coaching stops on your current call, and its notes are written.");
    QMetaObject::invokeMethod(findItem(box, "alertConfirm"), "activate");
    EXPECT_EQ(picked, QStringList{"switch"});
    QCoreApplication::processEvents();
    EXPECT_FALSE(alert->property("visible").toBool());
}

TEST_F(MeetingPageView, PeopleTableRowsPillsAndAHoveredRow)
{
    state->setPreviewHovered(QStringLiteral("bo@client.test"));
    QImage image = render("people");
    const QList<QQuickItem*> pills = findAll(root.get(), "rolePill");
    const QList<QQuickItem*> badges = findAll(root.get(), "badge");
    const QList<QQuickItem*> names = findAll(root.get(), "nameField");
    ASSERT_EQ(pills.size(), 4);
    ASSERT_EQ(names.size(), 4);
    QStringList titles;
    for (QQuickItem* pill : pills)
        titles << findItem(pill, "roleTitle")->property("text").toString();
    EXPECT_EQ(titles, (QStringList{"Customer", "Prospect", "Other", "Coworker"}));
    EXPECT_EQ(badges[0]->property("letters").toString(), "AL");
    EXPECT_EQ(names[1]->property("text").toString(), "Bo Berg");
    // A screen reader tells the name fields apart by their guests.
    QAccessible::setActive(true);
    window.grabWindow();
    const AccessibleNames tree = accessibleNames(window);
    for (const char* name : {"Name of ann.lee@client.test", "Name of bo@client.test", "Name of dee@acme.test"})
        EXPECT_TRUE(tree.shown.contains(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(tree.shown.contains("Name"));
    // And the role pills, each by its guest and the role it holds.
    for (const char* name : {"Role of ann.lee@client.test: Customer", "Role of bo@client.test: Prospect"})
        EXPECT_TRUE(tree.shown.contains(QString::fromUtf8(name))) << name << " in " << tree.shown.join(" | ").toStdString();
    EXPECT_FALSE(tree.shown.contains("Customer"));

    // The hovered row is lit, the others clear.
    QQuickItem* ann = find("personRow_ann.lee@client.test");
    QQuickItem* bo = find("personRow_bo@client.test");
    ASSERT_TRUE(ann && bo);
    const QColor annBack = pixelAt(image, ann, QPointF(ann->width() - 3, 3));
    const QColor boBack = pixelAt(image, bo, QPointF(bo->width() - 3, 3));
    EXPECT_EQ(annBack, QColor(34, 37, 43));
    EXPECT_GT(boBack.red(), annBack.red());
    // A pill's dot is drawn in its role's colour.
    const QColor dot = pixelAt(image, pills[0], QPointF(12, pills[0]->height() / 2));
    EXPECT_EQ(dot, tint(PersonRole::customer));

    // Typing a name follows into the badge; the pill's menu picks a role, the current one too.
    state->setName("bo@client.test", "Zed Quill");
    QCoreApplication::processEvents();
    EXPECT_EQ(badges[1]->property("letters").toString(), "ZQ");
    for (const char* role : {"role_prospect", "role_coworker"}) {
        QObject* item = pills[1]->findChild<QObject*>(role);
        ASSERT_TRUE(item);
        QMetaObject::invokeMethod(item, "triggered");
    }
    EXPECT_EQ(picked, (QStringList{"bo@client.test=prospect", "bo@client.test=coworker"}));

    // No guests: the header alone, framed.
    call.guests.clear();
    state->setCall(call);
    render("people-empty");
    EXPECT_TRUE(findAll(root.get(), "rolePill").isEmpty());
    EXPECT_TRUE(shown(find("peopleHeader")));
}

// A guest's role pill opens its menu from the keys, Return or Space, named for that guest, with
// its first role focused and heard; Down then Return picks the next role.
TEST_F(MeetingPageView, ARolePillOpensItsMenuFromTheKeysNamedForItsGuest)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    root->forceActiveFocus();
    for (int i = 0; i < 40 && window.activeFocusItem()->objectName() != "rolePill"; ++i) {
        QTest::keyClick(&window, Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    QQuickItem* pill = window.activeFocusItem();
    ASSERT_EQ(pill->objectName(), "rolePill");
    QObject* menu = pill->findChild<QObject*>("roleMenu");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        HeardEvents heard;
        QTest::keyClick(&window, key);
        QCoreApplication::processEvents();
        expectOpenedFromKeys(window, menu, "Role of ann.lee@client.test", "Customer", heard, "key " + std::to_string(key));
        QTest::keyClick(&window, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_EQ(window.activeFocusItem(), pill);
    }
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Down);
    QTest::keyClick(&window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(picked, QStringList{"ann.lee@client.test=prospect"});
}

// The page routed in the main window, made by its screen over the real stores.
class MeetingPageInWindow : public MeetingsBackendTest {
protected:
    void SetUp() override
    {
        MeetingsBackendTest::SetUp();
        static_cast<FakeWindowSystem&>(WindowSystem::shared()).screenList = {
            ScreenInfo{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875), true}};
        signInAs(QStringLiteral("me@acme.com"));
        contexts = std::make_unique<MeetingContexts>(Defaults::shared());
        classifier = std::make_unique<CallClassifier>();
        call = meetingAt("ev", time->now().addSecs(300));
        call.isCustomer = true;
    }
    void TearDown() override
    {
        // A fetch the visits started must finish before the stores it reports to go.
        requestsSettled();
        signInAs(std::nullopt);
        classifier.reset();
        contexts.reset();
    }
    // The stores a meeting page is made over; a goal set on the page lands in `call`.
    MeetingStores stores()
    {
        MeetingStores made;
        made.contexts = contexts.get();
        made.classifier = classifier.get();
        made.setGoal = [this](const QString& goal, const QString&) { call.goal = goal; };
        return made;
    }
    // The main window opened on the meeting page of `call` and active, once the meeting's notes
    // have come (null, with a failure, where either did not).
    std::unique_ptr<MainWindowController> openMeeting()
    {
        MainWindowServices services;
        services.upcoming = [this] { return std::vector<CustomerCall>{call}; };
        services.meetingStores = [this] { return stores(); };
        auto controller = std::make_unique<MainWindowController>(services);
        controller->show(MainWindowPage::meeting(call.key), true);
        const bool active = QTest::qWaitForWindowActive(controller->window());
        const bool notes = waitUntil([&] { return contexts->entries().count(call.key) > 0; });
        EXPECT_TRUE(active && notes) << "active " << active << ", notes " << notes;
        return active && notes ? std::move(controller) : nullptr;
    }

    std::unique_ptr<MeetingContexts> contexts;
    std::unique_ptr<CallClassifier> classifier;
    CustomerCall call;
};

// The question that guards the user's own notes opens on "Keep mine", its default as a
// destructive alert's, heard once inside its dialog named by its title: Return, Return from the
// pull button keeps the notes, and the keys are back on the button. "Replace" is reached by Tab,
// heard with the alert's message, and only then does Return pull with replace.
TEST_F(MeetingPageInWindow, TheReplaceQuestionOpensOnKeepMineAndReplacesOnlyOnPurpose)
{
    call.guests = {{"ann@client.test", "Ann Lee", true, true}};
    backend.contexts = QJsonArray{context(call.key, "ready", serviceNotes("# Plan\nAsk", "2026-03-02T08:00:00Z"))};
    MeetingNotes::set(QStringLiteral("My plan"), call.key);
    const std::unique_ptr<MainWindowController> opened = openMeeting();
    ASSERT_TRUE(opened);
    MainWindowController& controller = *opened;
    QQuickWindow& window = *controller.window();
    MeetingScreen* screen = controller.view()->meetingScreen();
    ASSERT_TRUE(screen);
    const auto key = [&](Qt::Key k) {
        QTest::keyClick(&window, k);
        QCoreApplication::processEvents();
    };
    QQuickItem* content = window.contentItem();
    QQuickItem* pull = findItem(content, "pullButton");
    ASSERT_TRUE(pull);
    for (int i = 0; i < 60 && window.activeFocusItem() != pull; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(window.activeFocusItem(), pull);
    QObject* popup = findPopup(content, "replaceAlert");
    ASSERT_TRUE(popup);
    const QString title = QStringLiteral("Replace your notes with Norvane’s new version?");
    const QString message = QStringLiteral("Norvane writes them again from your earlier calls, and what you wrote goes. This can’t be undone.");

    HeardEvents heard;
    // The focus moved once, to the alert's `button`, read with the alert's message in its dialog.
    const auto expectHeardOn = [&](const char* button, const QString& name) {
        ASSERT_TRUE(popup->property("visible").toBool()) << button;
        QQuickItem* expected = findItem(popupContent(popup), button);
        ASSERT_TRUE(expected) << button;
        EXPECT_EQ(window.activeFocusItem(), expected) << button;
        EXPECT_TRUE(heard.focusMovedOnceTo(expected)) << button << ": heard " << heard.focusTold().toStdString();
        const HeardEvent* last = heard.lastFocus();
        ASSERT_TRUE(last) << button;
        EXPECT_EQ(last->role, QAccessible::Button) << button;
        EXPECT_EQ(last->name, name);
        EXPECT_EQ(last->description.toStdString(), message.toStdString()) << button;
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(expected);
        for (; node && node->role() != QAccessible::Dialog; node = node->parent()) { }
        ASSERT_TRUE(node) << button << ": in no dialog";
        EXPECT_EQ(node->text(QAccessible::Name).toStdString(), title.toStdString());
        window.grabWindow();
        EXPECT_TRUE(shown(findItem(expected, "focusRing"))) << button;
        heard.clear();
    };

    // Return, Return: asked, then kept.
    key(Qt::Key_Return);
    expectHeardOn("alertCancel", QStringLiteral("Keep mine"));
    key(Qt::Key_Return);
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_FALSE(screen->replacing());
    EXPECT_EQ(window.activeFocusItem(), pull);
    EXPECT_TRUE(heard.focusMovedOnceTo(pull)) << "heard " << heard.focusTold().toStdString();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(backend.count("POST", kRefresh), 0);
    EXPECT_EQ(screen->mine(), QString("My plan"));

    // Tab to "Replace", then Return.
    heard.clear();
    key(Qt::Key_Return);
    expectHeardOn("alertCancel", QStringLiteral("Keep mine"));
    key(Qt::Key_Tab);
    expectHeardOn("alertConfirm", QStringLiteral("Replace"));
    key(Qt::Key_Return);
    EXPECT_FALSE(popup->property("visible").toBool());
    ASSERT_TRUE(waitUntil([&] { return backend.count("POST", kRefresh) == 1; }));
    EXPECT_TRUE(backend.requests("POST", kRefresh).at(0).json().object().value("replace").toBool());
    // The pull's poll runs out before the store goes.
    ASSERT_TRUE(waitUntil([&] { return !screen->mine().has_value(); }));
    backend.contexts = QJsonArray{context(call.key, "ready")};
    if (!contexts->polling().isEmpty()) {
        time->advance(5);
        EXPECT_TRUE(waitUntil([&] { return contexts->polling().isEmpty(); }));
    }
}

// "Edit notes" from the keys, on the blank notes' prompt and on a drawn line of them: the editor
// takes the keys, heard once, as "Notes", with the line its caret is on (from a drawn line, that
// line's), its focus told before its caret moves; the control that gave way to it hands the focus
// to no other control first ("Company" below it, where the keys would go next).
TEST_F(MeetingPageInWindow, EditNotesFromTheKeysIsHeardOnceOnTheEditor)
{
    struct Case {
        const char* name;
        QJsonObject context;
        QString line;
    } cases[] = {
        {"blank notes", context(call.key, "ready"), QString()},
        {"drawn notes", context(call.key, "ready", serviceNotes("# Plan\nAsk who signs", "2026-03-02T08:00:00Z")),
         QStringLiteral("# Plan")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.contexts = QJsonArray{c.context};
        const std::unique_ptr<MainWindowController> opened = openMeeting();
        ASSERT_TRUE(opened);
        MainWindowController& controller = *opened;
        QQuickWindow& window = *controller.window();
        // The notes of the case, not those the case before left in the store.
        ASSERT_TRUE(waitUntil([&] { return c.line.isEmpty() || findItem(window.contentItem(), "notesLine"); }));
        const auto key = [&](Qt::Key k) {
            QTest::keyClick(&window, k);
            QCoreApplication::processEvents();
        };
        const auto onEditNotes = [&] {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(window.activeFocusItem());
            return node && node->text(QAccessible::Name) == QStringLiteral("Edit notes");
        };
        for (int i = 0; i < 60 && !onEditNotes(); ++i)
            key(Qt::Key_Tab);
        ASSERT_TRUE(onEditNotes());

        HeardEvents heard;
        key(Qt::Key_Return);
        QQuickItem* edit = findItem(window.contentItem(), "notesEdit");
        ASSERT_TRUE(edit);
        ASSERT_TRUE(waitUntil([&] { return edit->hasActiveFocus(); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(window.activeFocusItem(), edit);
        EXPECT_TRUE(heard.focusMovedOnceTo(edit)) << "heard " << heard.focusTold().toStdString();
        EXPECT_TRUE(heard.focusBeforeCaret(edit));
        EXPECT_EQ(lineHeard(edit).toStdString(), c.line.toStdString());
        requestsSettled();
    }
}

// The company and a guest's name, reached by Tab and back by Shift+Tab, are heard with what they
// hold (a field named by its label was read empty), their caret after it so that what is typed
// adds to it; the caret moves only after the focus is told (a reader takes a caret moving first
// for the focus coming, and then says nothing of the field).
TEST_F(MeetingPageInWindow, FieldsAreHeardWithTheirText)
{
    call.company = QStringLiteral("Customer1");
    call.guests = {{"guest1@customer1.com", "Guest 1", true, true}};
    backend.contexts = QJsonArray{context(call.key, "ready")};
    const std::unique_ptr<MainWindowController> opened = openMeeting();
    ASSERT_TRUE(opened);
    QQuickWindow& window = *opened->window();
    struct Field {
        const char* objectName;
        QString name;
        QString text;
    } fields[] = {
        {"companyField", QStringLiteral("Company"), QStringLiteral("Customer1")},
        {"nameField", QStringLiteral("Name of guest1@customer1.com"), QStringLiteral("Guest 1")},
    };
    HeardEvents heard;
    const auto reach = [&](const Field& f, Qt::Key key) {
        for (int i = 0; i < 60 && !(window.activeFocusItem() && window.activeFocusItem()->objectName() == f.objectName); ++i) {
            heard.clear();
            QTest::keyClick(&window, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            QCoreApplication::processEvents();
        }
        QQuickItem* field = window.activeFocusItem();
        ASSERT_TRUE(field && field->objectName() == f.objectName);
        const HeardEvent* last = heard.lastFocus();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->object, field);
        EXPECT_EQ(last->role, QAccessible::EditableText);
        EXPECT_EQ(last->name, f.name);
        EXPECT_TRUE(heard.heardAny(QAccessible::TextCaretMoved));
        EXPECT_TRUE(heard.focusBeforeCaret(field));
        EXPECT_EQ(lineHeard(field).toStdString(), f.text.toStdString());
        EXPECT_EQ(field->property("cursorPosition").toInt(), f.text.size());
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.objectName);
        reach(f, Qt::Key_Tab);
    }
    SCOPED_TRACE("back by Shift+Tab");
    reach(fields[0], Qt::Key_Backtab);
}

// Each kind of text field as a screen reader reads it, its caret moved by the keys: the company's
// one line, the goal's wrapping editor and the notes. Every character, word, sentence, line and
// paragraph at, before and after both ends of the text, and past its end, is answered at once, in
// the text and in empty text (Qt's own word at the end of a field never returned); the goal's and
// the notes' lines are the lines drawn, one at a time.
TEST_F(MeetingPageInWindow, TextFieldsAnswerEveryBoundaryAndReadTheirLinesAsDrawn)
{
    call.company = QStringLiteral("Acme");
    backend.contexts = QJsonArray{context(call.key, "ready")};
    const std::unique_ptr<MainWindowController> opened = openMeeting();
    ASSERT_TRUE(opened);
    QQuickWindow& window = *opened->window();
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&window, k, modifiers);
        QCoreApplication::processEvents();
    };
    const auto type = [&](const QString& text) {
        for (const QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
        QCoreApplication::processEvents();
    };
    const auto tabTo = [&](const std::function<bool(QQuickItem*)>& there) {
        for (int i = 0; i < 60 && !(window.activeFocusItem() && there(window.activeFocusItem())); ++i)
            key(Qt::Key_Tab);
        return window.activeFocusItem() && there(window.activeFocusItem());
    };
    const auto named = [](const char* name) {
        return [name](QQuickItem* item) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
            return item->objectName() == QLatin1String(name) || (node && node->text(QAccessible::Name) == QLatin1String(name));
        };
    };
    const auto textOf = [](QQuickItem* field) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(field);
        return node ? node->textInterface() : nullptr;
    };
    // What a reader is given at, before and after each end of the field's text and past it.
    const auto answersEverywhere = [&](QQuickItem* field) {
        QAccessibleTextInterface* text = textOf(field);
        ASSERT_TRUE(text);
        const QString all = field->property("text").toString();
        const int size = int(all.size());
        ASSERT_EQ(text->characterCount(), size);
        using Asked = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*, int*) const;
        for (const Asked asked : {&QAccessibleTextInterface::textAtOffset, &QAccessibleTextInterface::textBeforeOffset,
                                  &QAccessibleTextInterface::textAfterOffset})
            for (const QAccessible::TextBoundaryType type :
                 {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                  QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary})
                for (const int offset : {0, size, size + 1, -1}) {
                    SCOPED_TRACE("boundary " + std::to_string(type) + " offset " + std::to_string(offset));
                    int start = -2;
                    int end = -2;
                    const QString piece = (text->*asked)(offset, type, &start, &end);
                    EXPECT_LE(0, start);
                    EXPECT_LE(start, end);
                    EXPECT_LE(end, size);
                    EXPECT_EQ(piece, all.mid(start, end - start));
                }
    };
    const auto wordAt = [&](QQuickItem* field, int offset) {
        int start = -1;
        int end = -1;
        return textOf(field)->textAtOffset(offset, QAccessible::WordBoundary, &start, &end).toStdString();
    };
    const auto clear = [&] {
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Backspace);
    };
    // The field's lines as a reader walks them, each checked against where its characters are
    // drawn: all on one row, the next line's first below it.
    const auto linesRead = [&](QQuickItem* field) {
        QAccessibleTextInterface* text = textOf(field);
        const int size = text->characterCount();
        const auto rowOf = [&](int offset) {
            QRectF at;
            QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, offset));
            return at.y();
        };
        QStringList lines;
        int start = -1;
        int end = -1;
        QString line = text->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
        while (lines.size() <= size) {
            EXPECT_LT(start, end) << line.toStdString();
            if (start >= end)
                break;
            lines << line;
            EXPECT_EQ(rowOf(end - 1), rowOf(start)) << line.toStdString();
            if (end >= size)
                break;
            EXPECT_GT(rowOf(end), rowOf(start)) << line.toStdString();
            line = text->textAfterOffset(start, QAccessible::LineBoundary, &start, &end);
        }
        return lines;
    };
    // The lines read are the editor's lines as it counts them, its text in order; the caret after
    // the text is on the last line drawn, which is what is read there.
    const auto readsLinesAsDrawn = [&](QQuickItem* field) {
        const QStringList lines = linesRead(field);
        EXPECT_EQ(lines.size(), field->property("lineCount").toInt());
        EXPECT_EQ(lines.join(QString()), field->property("text").toString());
        EXPECT_EQ(lineHeard(field).toStdString(), lines.value(lines.size() - 1).toStdString());
        return lines;
    };
    // The editor that Return on `opener` opens, once it has the keys.
    const auto openedBy = [&](const char* opener, const char* editorName) -> QQuickItem* {
        if (!tabTo(named(opener)))
            return nullptr;
        key(Qt::Key_Return);
        QQuickItem* editor = findItem(window.contentItem(), QString::fromLatin1(editorName));
        return editor && waitUntil([&] { return editor->hasActiveFocus(); }) ? editor : nullptr;
    };

    // The company's one line, "Acme", its caret after it as Tab leaves it.
    ASSERT_TRUE(tabTo(named("companyField")));
    QQuickItem* company = window.activeFocusItem();
    ASSERT_EQ(company->property("text").toString(), QStringLiteral("Acme"));
    answersEverywhere(company);
    EXPECT_EQ(wordAt(company, 4), "Acme");
    EXPECT_EQ(lineHeard(company).toStdString(), "Acme");
    clear();
    ASSERT_EQ(company->property("text").toString(), QString());
    answersEverywhere(company);
    key(Qt::Key_Escape);

    // The goal's editor, opened from the keys, empty, then typed into until it wraps.
    QQuickItem* goal = openedBy("goalText", "goalEdit");
    ASSERT_TRUE(goal);
    clear();
    answersEverywhere(goal);
    const QString goalText = QStringLiteral(
        "what worked this quarter for the team, and then we will ask about the budget for the pilot, who signs it "
        "off, what happens if nothing changes before May and which of the three seats they mean to keep");
    type(goalText);
    ASSERT_EQ(goal->property("text").toString(), goalText);
    answersEverywhere(goal);
    EXPECT_EQ(wordAt(goal, int(goalText.size())), "keep");
    EXPECT_GE(readsLinesAsDrawn(goal).size(), 2);
    key(Qt::Key_Return);

    // The notes' editor, opened by "Edit notes": empty, then typed as a heading, a mark and one
    // long paragraph.
    QQuickItem* notes = openedBy("Edit notes", "notesEdit");
    ASSERT_TRUE(notes);
    answersEverywhere(notes);
    type(QStringLiteral("## Goal"));
    key(Qt::Key_Return);
    type(QStringLiteral("- "));
    const QString paragraph = QStringLiteral("Ask who signs off and when, and what the pilot has to show. ").repeated(8);
    type(paragraph);
    const QString notesText = QStringLiteral("## Goal\n- ") + paragraph;
    ASSERT_EQ(notes->property("text").toString(), notesText);
    answersEverywhere(notes);
    EXPECT_EQ(wordAt(notes, 0), "## ");
    EXPECT_EQ(wordAt(notes, int(notesText.size())), "show. ");
    EXPECT_GT(readsLinesAsDrawn(notes).size(), 3);
    EXPECT_LT(lineHeard(notes).size(), paragraph.size() / 2);
    key(Qt::Key_Escape);
}

// A meeting page opened before its meeting is listed (restored after an update restart, or while
// Google's meetings still load) shows the home page, then the meeting once the calendar lists it.
TEST_F(MeetingPageInWindow, APageOpenedBeforeItsMeetingIsListedShowsItOnceListed)
{
    backend.contexts = QJsonArray{context(call.key, "ready")};
    std::vector<CustomerCall> listed;
    std::function<void()> published;
    MainWindowServices services;
    services.upcoming = [&] { return listed; };
    services.watchCalendar = [&](QObject*, std::function<void()> changed) { published = std::move(changed); };
    services.meetingStores = [this] { return stores(); };
    {
        MainWindowController controller(services);
        controller.show(MainWindowPage::meeting(call.key), true);
        QCoreApplication::processEvents();
        QQuickItem* content = controller.window()->contentItem();
        EXPECT_FALSE(controller.view()->meetingScreen());
        EXPECT_TRUE(shown(findItem(content, "homePage")));
        EXPECT_FALSE(findItem(content, "meetingTitle"));

        listed = {call};
        ASSERT_TRUE(published);
        published();
        ASSERT_TRUE(controller.view()->meetingScreen());
        ASSERT_TRUE(waitUntil([&] { return contexts->entries().count(call.key) > 0; }));
        QCoreApplication::processEvents();
        QQuickItem* title = findItem(content, "meetingTitle");
        ASSERT_TRUE(shown(title));
        EXPECT_EQ(title->property("text").toString(), call.title);
        EXPECT_FALSE(shown(findItem(content, "homePage")));
    }
}

// A meeting page left open across midnight names the meeting's day again, though the meeting
// did not change.
TEST_F(MeetingPageInWindow, TheDateSaysTodayOnceMidnightPasses)
{
    time->setWallClock(QDateTime(QDate(2026, 3, 2), QTime(23, 45), Qt::UTC));
    call = meetingAt("ev", QDateTime(QDate(2026, 3, 3), QTime(10, 0), Qt::UTC));
    call.isCustomer = true;
    backend.contexts = QJsonArray{context(call.key, "ready")};
    MainWindowServices services;
    services.upcoming = [&] { return std::vector<CustomerCall>{call}; };
    services.meetingStores = [this] { return stores(); };
    {
        MainWindowController controller(services);
        controller.show(MainWindowPage::meeting(call.key), true);
        ASSERT_TRUE(waitUntil([&] { return contexts->entries().count(call.key) > 0; }));
        QCoreApplication::processEvents();
        QQuickItem* date = findItem(controller.window()->contentItem(), "dateText");
        ASSERT_TRUE(date);
        EXPECT_EQ(date->property("text").toString(), "Tue 3 Mar · 10:00 – 10:30");

        time->advance(16 * 60);
        QCoreApplication::processEvents();
        EXPECT_EQ(date->property("text").toString(), "Today · 10:00 – 10:30");
    }
}

TEST_F(MeetingPageInWindow, TheRouteBuildsTheScreenAndItsReplaceQuestion)
{
    call.guests = {{"ann@client.test", "Ann Lee", true, true}};
    backend.contexts = QJsonArray{context(call.key, "ready", serviceNotes("# Plan\nAsk", "2026-03-02T08:00:00Z"))};
    MeetingNotes::set(QStringLiteral("My plan"), call.key);

    QStringList started;
    MainWindowServices services;
    services.upcoming = [&] { return std::vector<CustomerCall>{call}; };
    services.meetingStores = [this] { return stores(); };
    {
        MainWindowController controller(services);
        controller.model().onStart = [&](const CustomerCall& c) { started << c.key + ":" + c.goal.value_or(""); };
        controller.show(MainWindowPage::meeting(call.key), true);
        MainViewState& view = *controller.view();
        ASSERT_TRUE(view.meetingScreen());
        ASSERT_TRUE(waitUntil([&] { return contexts->entries().count(call.key) > 0; }));
        QCoreApplication::processEvents();
        QQuickItem* content = controller.window()->contentItem();
        QQuickItem* title = findItem(content, "meetingTitle");
        ASSERT_TRUE(title);
        EXPECT_EQ(title->property("text").toString(), call.title);

        // Own notes shown: the pull asks first, over the whole window.
        view.meetingScreen()->page()->pull();
        QCoreApplication::processEvents();
        QObject* popup = findPopup(content, "replaceAlert");
        ASSERT_TRUE(popup && popup->property("visible").toBool());
        QQuickItem* alert = popupContent(popup);
        EXPECT_EQ(findItem(alert, "alertTitle")->property("text").toString(), "Replace your notes with Norvane’s new version?");
        EXPECT_EQ(findItem(alert, "alertCancel")->property("text").toString(), "Keep mine");
        // "Replace" is destructive: red.
        EXPECT_EQ(findItem(findItem(alert, "alertConfirm"), "title")->property("color").value<QColor>(), Palette::red());
        // Over the middle of the whole window, not of the page.
        EXPECT_NEAR(alert->mapToScene(QPointF(alert->width() / 2, 0)).x(), controller.window()->width() / 2.0, 1);
        QDir().mkpath(QCoreApplication::applicationDirPath() + "/renders");
        controller.window()->grabWindow().save(QCoreApplication::applicationDirPath() + "/renders/meeting-page-replace.png");
        QMetaObject::invokeMethod(findItem(alert, "alertCancel"), "activate");
        EXPECT_FALSE(view.meetingScreen()->replacing());

        // Start stores the goal first; the model gets the record looked up again.
        view.meetingScreen()->page()->setGoal(QStringLiteral("Who signs"));
        view.meetingScreen()->page()->pressCoach();
        EXPECT_EQ(started, QStringList{call.key + ":Who signs"});

        // Leaving the page stores a company still being typed; each visit is a fresh screen.
        view.meetingScreen()->page()->setCompany(QStringLiteral(" New Co "));
        controller.model().goSettings();
        EXPECT_FALSE(view.meetingScreen());
        ASSERT_FALSE(classifier->companies().empty());
        EXPECT_EQ(classifier->companies().begin()->second, "New Co");
        controller.model().openMeeting(call.key);
        ASSERT_TRUE(view.meetingScreen());
        EXPECT_EQ(view.meetingScreen()->page()->typedCompany(), std::nullopt);

        // Back goes home; the screen goes with the page.
        view.meetingScreen()->page()->back();
        EXPECT_EQ(controller.model().page(), MainWindowPage::home());
        EXPECT_FALSE(view.meetingScreen());
        QCoreApplication::processEvents();
    }
}
