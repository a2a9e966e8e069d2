// Where the keyboard focus goes in a scrolled page (PageList and its TabFocus) when the page the
// keys were on is replaced, driven by key events while a screen reader listens.
#include "ViewHarness.h"

#include "support/HeardEvents.h"
#include "support/ItemTree.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using lumaret::testing::findItem;
using lumaret::testing::HeardEvents;
using lumaret::testing::ViewHarness;

namespace {

// "Open" replaces the page with one whose controls come only once what it shows has loaded
// (`loaded`), as a page waiting on the backend does.
const char* const kPages = R"(
PageList {
    id: list
    objectName: "list"
    width: 400
    height: 300
    property bool opened: false
    property bool loaded: false
    page: opened ? loading : first
    Component {
        id: first
        Column {
            // Where the window starts: "Open" is reached by Tab.
            PushButton { text: "Before" }
            PushButton { objectName: "open"; text: "Open"; onClicked: list.opened = true }
        }
    }
    Component {
        id: loading
        Column {
            Text { text: list.loaded ? "Loaded" : "Loading" }
            Loader {
                active: list.loaded
                sourceComponent: Column {
                    PushButton { objectName: "firstStop"; text: "First" }
                    PushButton { text: "Second" }
                }
            }
        }
    }
}
)";

// Lets the window take in and draw what the last step changed.
void settle(ViewHarness& view)
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    view.render();
}

// Shows the page in an active window, laid out; the page's root, or null.
QQuickItem* showPage(ViewHarness& view, const QString& qml)
{
    QQuickItem* list = view.load(qml, {}, QSize(440, 380));
    if (!list || !QTest::qWaitForWindowActive(&view.window()))
        return nullptr;
    settle(view);
    return list;
}

// Tab until `target` has the focus; whether it got it.
bool tabTo(ViewHarness& view, QQuickItem* target)
{
    for (int i = 0; i < 5 && view.window().activeFocusItem() != target; ++i) {
        QTest::keyClick(&view.window(), Qt::Key_Tab);
        settle(view);
    }
    return target && view.window().activeFocusItem() == target;
}

} // namespace

// Return on a control that opens a page still loading: the page has no stop yet, so nothing can
// take the focus at once; its first stop takes it as it is built, ringed as the keys put it there
// and told to a screen reader.
TEST(TabFocusView, APageStillLoadingGivesItsFirstStopTheFocusAsItComes)
{
    ViewHarness view;
    QQuickItem* list = showPage(view, QString::fromUtf8(kPages));
    ASSERT_TRUE(list);
    QQuickWindow& window = view.window();
    const auto settle = [&] { ::settle(view); };
    ASSERT_TRUE(tabTo(view, view.find(QStringLiteral("open"))));

    HeardEvents heard;
    QTest::keyClick(&window, Qt::Key_Return);
    settle();
    ASSERT_TRUE(list->property("opened").toBool());
    // Frames go by while the page loads.
    for (int i = 0; i < 3; ++i)
        settle();
    EXPECT_EQ(view.find(QStringLiteral("firstStop")), nullptr);

    list->setProperty("loaded", true);
    settle();
    settle();
    QQuickItem* first = view.find(QStringLiteral("firstStop"));
    ASSERT_TRUE(first);
    EXPECT_EQ(window.activeFocusItem(), first) << "the focus stayed on "
        << (window.activeFocusItem() ? window.activeFocusItem()->metaObject()->className() : "nothing");
    QQuickItem* ring = findItem(first, QStringLiteral("focusRing"));
    EXPECT_TRUE(ring && lumaret::testing::shown(ring)) << "ringed";
    const lumaret::testing::HeardEvent* told = heard.lastFocus();
    ASSERT_TRUE(told) << "no focus event";
    EXPECT_EQ(told->object, first) << heard.focusTold().toStdString();
    EXPECT_EQ(told->name, QStringLiteral("First"));
}

// Return on a control hides it with its block (what it did is done, what follows is still to
// come): the keys leave it, where they would go on pressing it unseen and unheard.
TEST(TabFocusView, AControlHiddenWithItsBlockGivesUpTheKeys)
{
    ViewHarness view;
    QQuickItem* list = showPage(view, QStringLiteral(R"(
PageList {
    id: list
    objectName: "list"
    width: 400
    height: 300
    property bool sent: false
    property int presses: 0
    page: Component {
        Column {
            Column {
                visible: !list.sent
                PushButton { objectName: "send"; text: "Send"; onClicked: { list.presses++; list.sent = true } }
            }
        }
    }
}
)"));
    ASSERT_TRUE(list);
    QQuickWindow& window = view.window();
    const auto settle = [&] { ::settle(view); };
    QQuickItem* send = view.find(QStringLiteral("send"));
    ASSERT_TRUE(tabTo(view, send));

    QTest::keyClick(&window, Qt::Key_Return);
    settle();
    ASSERT_TRUE(list->property("sent").toBool());
    EXPECT_FALSE(send->isVisible());
    EXPECT_FALSE(send->hasActiveFocus()) << "the keys stayed on the hidden control";
    QTest::keyClick(&window, Qt::Key_Space);
    settle();
    EXPECT_EQ(list->property("presses").toInt(), 1);
}
