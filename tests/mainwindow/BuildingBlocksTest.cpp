// The main window's small views offscreen: the row's hover highlight and the section's spacing.
#include "mainwindow/RowHeightKey.h"
#include "support/ItemTree.h"

#include <QFontInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/ImportIndicatorViews.h"
#include "support/ImportHistoryViews.h"
#include "support/ImportMainWindowViews.h"

namespace lumaret {
namespace {

using lumaret::testing::findItem;

// Loads short QML snippets into one small window and checks what they become: sizes, gaps, colours
// and opacity, before and after simulated pointer events. A test calls load, which builds the
// snippet and shows it, then fetches parts of the tree with findItem and reads their properties.
// Pointer tests send the event first and read the state after it. The last test needs neither
// window nor engine and checks plain arithmetic.
class BlocksTest : public ::testing::Test {
protected:
    // The fixture keeps ownership of the returned item. The next load destroys it, so pointers to
    // it or its children must be fetched again. Returns null if creation fails or the root is no
    // QQuickItem, hence the callers' ASSERT_TRUE.
    QQuickItem* load(const QByteArray& qml)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Lumaret.MainWindow\n" + qml, QUrl("qrc:/test/Blocks.qml"));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!root)
            return nullptr;
        window.resize(400, 200);
        // This sets only the visual parent, which puts the item in the window's scene so that it
        // is drawn and gets pointer events; root still owns it.
        root->setParentItem(window.contentItem());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return root.get();
    }
    // Members are destroyed in reverse order: the item goes first, then the window it sits in,
    // then the engine it runs on.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

TEST_F(BlocksTest, ARowLightsUpUnderThePointerOnlyWhenEnabled)
{
    for (const bool enabled : {true, false}) {
        QQuickItem* row = load(QByteArray("HomeRow { width: 300; divider: true; enabled: ") + (enabled ? "true" : "false")
                               + "; when: Component { Text { text: '9:30' } } lines: Component { Text { text: 'Pricing' } } }");
        ASSERT_TRUE(row);
        QTest::mouseMove(&window, QPoint(150, int(row->height() / 2)));
        QCoreApplication::processEvents();
        EXPECT_EQ(row->property("highlighted").toBool(), enabled);
        EXPECT_EQ(findItem(row, "rowHighlight")->isVisible(), enabled);
        EXPECT_TRUE(findItem(row, "rowDivider")->isVisible());
        // The row is 300 wide in a 400 by 200 window, so x 390 is inside the window but right of
        // the row. It also leaves the pointer off the row that the next pass loads.
        QTest::mouseMove(&window, QPoint(390, 190));
        QCoreApplication::processEvents();
        EXPECT_FALSE(row->property("highlighted").toBool());
    }
}

TEST_F(BlocksTest, MeetingTimesLineUpInTheProgramsTypeface)
{
    // Times whose digits differ in width in a proportional face, one row under the other.
    QQuickItem* column = load("Column { width: 320\n"
                              "  MeetingRow { width: 320; time: '11:11'; title: 'Standup' }\n"
                              "  MeetingRow { width: 320; time: '08:40'; title: 'Pricing review' }\n"
                              "  MeetingRow { width: 320; time: '20:00'; title: 'Renewal' } }");
    ASSERT_TRUE(column);
    QCoreApplication::processEvents();
    std::vector<QQuickItem*> times;
    // Walks the visual tree depth first and collects every match, since each of the three rows has
    // its own time item.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("timeText"))
            times.push_back(item);
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(column);
    ASSERT_EQ(times.size(), 3u);
    // Scene coordinates make the edges comparable although each time item sits in a different row.
    const auto rightEdge = [](QQuickItem* item) { return item->mapToScene(QPointF(item->width(), 0)).x(); };
    for (QQuickItem* time : times) {
        // The program's typeface, not a typewriter face.
        EXPECT_EQ(QFontInfo(time->property("font").value<QFont>()).family(), QStringLiteral("Inter"));
        EXPECT_EQ(time->property("horizontalAlignment").toInt(), int(Qt::AlignRight));
        EXPECT_DOUBLE_EQ(time->width(), times[0]->width());
        EXPECT_DOUBLE_EQ(rightEdge(time), rightEdge(times[0]));
        // The field is never narrower than its text.
        EXPECT_GE(time->width(), time->implicitWidth());
    }
}

TEST_F(BlocksTest, ASectionWithoutANotePutsItsContent14PointsBelowTheTitle)
{
    QQuickItem* section = load("SettingsSection { title: 'Calendars'; Rectangle { width: 10; height: 10 } }");
    ASSERT_TRUE(section);
    QQuickItem* title = findItem(section, "sectionTitle");
    QQuickItem* content = findItem(section, "sectionContent");
    EXPECT_FALSE(findItem(section, "sectionNote")->isVisible());
    // The gap runs from the title's bottom edge: a title at 0 and 20 high puts the content at 34.
    EXPECT_DOUBLE_EQ(content->y() - (title->y() + title->height()), 14);

    section = load("SettingsSection { title: 'Calendars'; note: 'Which meetings'; Rectangle { width: 10; height: 10 } }");
    QQuickItem* note = findItem(section, "sectionNote");
    title = findItem(section, "sectionTitle");
    EXPECT_DOUBLE_EQ(note->y() - (title->y() + title->height()), 4);
    // With a note the 14 counts from the note's bottom: title 0 to 20, note 24 to 40 if 16 high,
    // content at 54.
    EXPECT_DOUBLE_EQ(findItem(section, "sectionContent")->y() - (note->y() + note->height()), 14);
}

TEST_F(BlocksTest, APrimaryButtonKeepsAFixedWidthOrPadsItsTitle)
{
    // With a width every button is that wide whatever its title; without, the title gets 18 a side.
    for (const char* title : {"Go", "Connect Google Calendar"}) {
        QQuickItem* button = load(QByteArray("PrimaryButton { labelWidth: 220; text: '") + title + "' }");
        ASSERT_TRUE(button);
        EXPECT_DOUBLE_EQ(button->width(), 220) << title;
        button = load(QByteArray("PrimaryButton { text: '") + title + "' }");
        // 18 on both sides makes 36, so a title 100 wide gives a button 136 wide.
        EXPECT_DOUBLE_EQ(button->width(), findItem(button, "primaryTitle")->implicitWidth() + 36) << title;
        EXPECT_DOUBLE_EQ(button->height(), findItem(button, "primaryTitle")->implicitHeight() + 18);
    }
}

TEST_F(BlocksTest, APrimaryButtonLightsUpUnderThePointerOnlyWhenEnabled)
{
    const QColor brand(31, 58, 138);
    const QColor lit(42, 74, 166);
    for (const bool enabled : {true, false}) {
        QQuickItem* button = load(QByteArray("PrimaryButton { text: 'Open System Settings'; enabled: ")
                                  + (enabled ? "true" : "false") + " }");
        ASSERT_TRUE(button);
        QQuickItem* fill = findItem(button, "primaryFill");
        QQuickItem* title = findItem(button, "primaryTitle");
        // x 4 lies within the 18 of side padding, so the pixel grabbed below shows the fill and
        // not a letter of the title.
        QTest::mouseMove(&window, QPoint(4, int(button->height() / 2)));
        QCoreApplication::processEvents();
        EXPECT_EQ(fill->property("color").value<QColor>(), enabled ? lit : brand) << enabled;
        EXPECT_EQ(window.grabWindow().pixelColor(4, int(button->height() / 2)), enabled ? lit : brand);
        EXPECT_DOUBLE_EQ(title->opacity(), enabled ? 1.0 : 0.6);
        QTest::mouseMove(&window, QPoint(390, 190));
        QCoreApplication::processEvents();
        EXPECT_EQ(fill->property("color").value<QColor>(), brand);
    }
}

TEST_F(BlocksTest, APrimaryButtonFadesWhilePressedAndClicksOnItsWholeRectangle)
{
    QQuickItem* button = load("PrimaryButton { labelWidth: 220; text: 'Go'; property int clicks: 0; onClicked: clicks++ }");
    ASSERT_TRUE(button);
    // Near the corner, far from the title: the whole rectangle takes the click.
    const QPoint corner(10, int(button->height()) - 3);
    // Press and release are sent separately so that the pressed opacity can be read in between.
    QTest::mousePress(&window, Qt::LeftButton, {}, corner);
    EXPECT_DOUBLE_EQ(button->opacity(), 0.85);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, corner);
    EXPECT_DOUBLE_EQ(button->opacity(), 1.0);
    EXPECT_EQ(button->property("clicks").toInt(), 1);
}

TEST(RowHeightKey, TheLargestReportWins)
{
    // A later 0 must not pull down the 40 already reported.
    EXPECT_EQ(RowHeightKey::reduce(RowHeightKey::reduce(RowHeightKey::defaultValue, 40), 0), 40);
    EXPECT_EQ(RowHeightKey::reduce(0, 0), 0);
}

} // namespace
} // namespace lumaret
