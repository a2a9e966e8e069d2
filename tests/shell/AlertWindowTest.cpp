// The alert window offscreen: its texts, fields and buttons, the answer it gives, a picture, and
// the keyboard given back to the main window's control that opened it.
#include "OnDemandWindows.h"

#include "mainwindow/MainWindowController.h"
#include "mainwindow/MainWindowKit.h"
#include "shell/AlertWindow.h"
#include "support/FocusedControl.h"
#include "support/HeardEvents.h"
#include "support/ItemTree.h"
#include "support/SignIn.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/ImportIndicatorViews.h"
#include "support/ImportHistoryViews.h"
#include "support/ImportMainWindowViews.h"

using namespace lumaret;
using namespace lumaret::testing;

namespace {

QQuickItem* named(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = named(child, name))
            return found;
    return nullptr;
}

TEST(AlertWindow, ShowsItsTextsFieldsAndButtonsAndAnswersOnce)
{
    AlertWindow alert(QStringLiteral("Veltrana URLs"), QStringLiteral("The backend signs you in.\n<b>not bold</b>"),
                      {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Reset to defaults")},
                      {{QStringLiteral("Backend"), QStringLiteral("https://api.veltrana.com")},
                       {QStringLiteral("Norvane service"), QStringLiteral("https://norvane.veltrana.com")}});
    ASSERT_TRUE(alert.root());
    alert.show();
    QCoreApplication::processEvents();

    QQuickItem* message = named(alert.root(), QStringLiteral("message"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->property("text").toString(), QStringLiteral("Veltrana URLs"));
    // The title bar a window manager draws names the program, not the message.
    EXPECT_EQ(alert.window()->title(), QStringLiteral("Veltrana Norvane"));
    QQuickItem* informative = named(alert.root(), QStringLiteral("informative"));
    ASSERT_TRUE(informative);
    EXPECT_EQ(informative->property("textFormat").toInt(), int(Qt::PlainText));
    QQuickItem* field = named(alert.root(), QStringLiteral("field1"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("https://norvane.veltrana.com"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(named(alert.root(), QStringLiteral("button%1").arg(i))) << i;

    const QImage picture = alert.window()->grabWindow();
    EXPECT_GE(picture.width(), 380);
    picture.save(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("alert-window.png")));

    std::vector<std::pair<int, QStringList>> answers;
    alert.onAnswer = [&](int button, const QStringList& fields) { answers.emplace_back(button, fields); };
    alert.setFieldText(0, QStringLiteral(" http://127.0.0.1:9000 "));
    QMetaObject::invokeMethod(named(alert.root(), QStringLiteral("button2")), [&] { alert.answer(2); });
    alert.answer(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, 2);
    EXPECT_EQ(answers[0].second,
              (QStringList{QStringLiteral(" http://127.0.0.1:9000 "), QStringLiteral("https://norvane.veltrana.com")}));
    EXPECT_FALSE(alert.window()->isVisible());
}

TEST(AlertWindow, RunsModallyUntilAnswered)
{
    AlertWindow alert(QStringLiteral("Couldn’t sign in to Veltrana"), QStringLiteral("Sign-in timed out. Try again."),
                      {});
    EXPECT_EQ(alert.buttons(), QStringList{QStringLiteral("OK")});
    QTimer::singleShot(0, &alert, [&] { alert.answer(0); });
    EXPECT_EQ(alert.exec(), 0);

    AlertWindow closed(QStringLiteral("Coach server URL"), QString(), {QStringLiteral("Save"), QStringLiteral("Cancel")});
    QTimer::singleShot(0, &closed, [&] { closed.window()->close(); });
    EXPECT_EQ(closed.exec(), -1);
}

// A question answers once: true only for its first button; closing or cancelling is false.
TEST(AlertWindow, AsksAQuestionAndGoesWhenAnswered)
{
    for (const auto& [how, expected] : {std::pair{0, true}, std::pair{1, false}, std::pair{-1, false}}) {
        std::vector<bool> answers;
        QPointer<AlertWindow> alert = AlertWindow::ask(QStringLiteral("Resume this call?"), QStringLiteral("Edits are replaced."),
                                                       QStringLiteral("Resume"), QStringLiteral("Cancel"),
                                                       [&](bool yes) { answers.push_back(yes); });
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->window()->isVisible());
        EXPECT_EQ(alert->buttons(), (QStringList{QStringLiteral("Resume"), QStringLiteral("Cancel")}));
        if (how < 0)
            alert->window()->close();
        else
            alert->answer(how);
        EXPECT_EQ(answers, std::vector<bool>{expected}) << how;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(alert) << how;
    }
}

// Return answers the default (first) button and Esc the cancel one, also from a text field; an
// alert without a cancel button closes on Esc without an answer.
TEST(AlertWindow, ReturnAnswersTheDefaultButtonAndEscTheCancelButton)
{
    const QStringList saveCancelReset{QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Reset to defaults")};
    struct Case {
        const char* name;
        QStringList buttons;
        bool withField;
        Qt::Key key;
        int expected;
    };
    const Case cases[] = {
        {"return", saveCancelReset, false, Qt::Key_Return, 0},
        {"enter", saveCancelReset, false, Qt::Key_Enter, 0},
        {"esc", saveCancelReset, false, Qt::Key_Escape, 1},
        {"return in a field", saveCancelReset, true, Qt::Key_Return, 0},
        {"esc in a field", saveCancelReset, true, Qt::Key_Escape, 1},
        {"esc without a cancel button", {QStringLiteral("OK")}, false, Qt::Key_Escape, -1},
    };
    for (const Case& c : cases) {
        std::vector<AlertWindow::Field> fields;
        if (c.withField)
            fields.push_back({QStringLiteral("Backend"), QStringLiteral("https://api.veltrana.com")});
        AlertWindow alert(QStringLiteral("Veltrana URLs"), QString(), c.buttons, fields);
        std::vector<int> answers;
        alert.onAnswer = [&](int button, const QStringList&) { answers.push_back(button); };
        alert.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(alert.window())) << c.name;
        if (c.withField) {
            EXPECT_TRUE(named(alert.root(), QStringLiteral("field0"))->hasActiveFocus()) << c.name;
        }
        QTest::keyClick(alert.window(), c.key);
        EXPECT_EQ(answers, std::vector<int>{c.expected}) << c.name;
        EXPECT_FALSE(alert.window()->isVisible()) << c.name;
    }

    // A question's cancel button is its second, whatever its title.
    std::vector<bool> answers;
    QPointer<AlertWindow> question = AlertWindow::ask(QStringLiteral("Resume this call?"), QString(), QStringLiteral("Resume"),
                                                      QStringLiteral("Not now"), [&](bool yes) { answers.push_back(yes); });
    ASSERT_TRUE(QTest::qWaitForWindowActive(question->window()));
    EXPECT_EQ(question->cancelButton(), 1);
    QTest::keyClick(question->window(), Qt::Key_Escape);
    EXPECT_EQ(answers, std::vector<bool>{false});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// An alert window works from the keys and tells a screen reader it is there: it opens with the
// focus on its default button, ringed, and that button's focus event (its description the alert's
// texts) is the last one heard; Tab and Shift+Tab go round its buttons in reading order, each
// focused, ringed and heard, the middle one of three too; Return and Space press the focused
// button, Esc the cancel one wherever the focus is. With a field, the field opens focused and is
// a stop of the round.
TEST(AlertWindow, OpensOnItsDefaultButtonAndItsButtonsTakeTheKeys)
{
    const QStringList saveCancelReset{QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Reset to defaults")};
    const auto tab = [](int times) { return std::vector<Qt::Key>(size_t(times), Qt::Key_Tab); };
    const auto backtab = [](int times) { return std::vector<Qt::Key>(size_t(times), Qt::Key_Backtab); };
    struct Case {
        const char* name;
        bool withField;
        std::vector<Qt::Key> moves;
        QStringList stops; // the focused control after each move
        Qt::Key key;
        int expected;
    };
    const Case cases[] = {
        {"return on the default", false, {}, {}, Qt::Key_Return, 0},
        {"space on the default", false, {}, {}, Qt::Key_Space, 0},
        {"tab round", false, tab(3), {"button2", "button1", "button0"}, Qt::Key_Return, 0},
        {"tab to the leftmost", false, tab(1), {"button2"}, Qt::Key_Space, 2},
        {"tab to the middle", false, tab(2), {"button2", "button1"}, Qt::Key_Return, 1},
        {"shift+tab to the middle", false, backtab(1), {"button1"}, Qt::Key_Space, 1},
        {"shift+tab round", false, backtab(3), {"button1", "button2", "button0"}, Qt::Key_Enter, 0},
        {"esc on another button", false, tab(1), {"button2"}, Qt::Key_Escape, 1},
        {"tab from a field", true, tab(4), {"button2", "button1", "button0", "field0"}, Qt::Key_Return, 0},
        {"shift+tab from a field", true, backtab(2), {"button0", "button1"}, Qt::Key_Space, 1},
    };
    for (const Case& c : cases) {
        std::vector<AlertWindow::Field> fields;
        if (c.withField)
            fields.push_back({QStringLiteral("Backend"), QStringLiteral("https://api.veltrana.com")});
        AlertWindow alert(QStringLiteral("Veltrana URLs"), QStringLiteral("The backend signs you in."), saveCancelReset, fields);
        std::vector<int> answers;
        alert.onAnswer = [&](int button, const QStringList&) { answers.push_back(button); };
        HeardEvents heard;
        alert.show();
        QQuickWindow& window = *alert.window();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << c.name;
        QCoreApplication::processEvents();
        const auto expectFocused = [&](const QString& name, const std::string& where) {
            QQuickItem* expected = named(alert.root(), name);
            ASSERT_TRUE(expected) << where;
            EXPECT_EQ(window.activeFocusItem(), expected) << where;
            const FocusedControl focused = focusedControl(window);
            EXPECT_TRUE(focused.focused) << where;
            const HeardEvent* last = heard.lastFocus();
            ASSERT_TRUE(last) << where << ": no focus event";
            EXPECT_EQ(last->object, expected) << where << ": heard " << last->name.toStdString();
            if (name.startsWith("button")) {
                EXPECT_EQ(last->role, QAccessible::Button) << where;
                EXPECT_EQ(last->name, alert.buttons().at(name.mid(6).toInt())) << where;
                EXPECT_EQ(last->description.toStdString(), "Veltrana URLs\nThe backend signs you in.") << where;
                window.grabWindow();
                EXPECT_TRUE(lumaret::testing::shown(findItem(expected, "focusRing"))) << where;
            }
        };
        expectFocused(c.withField ? QStringLiteral("field0") : QStringLiteral("button0"), std::string(c.name) + ", opened");
        for (size_t i = 0; i < c.moves.size(); ++i) {
            QTest::keyClick(&window, c.moves[i]);
            expectFocused(c.stops.at(qsizetype(i)), std::string(c.name) + ", move " + std::to_string(i + 1));
        }
        QTest::keyClick(&window, c.key);
        EXPECT_EQ(answers, std::vector<int>{c.expected}) << c.name;
        EXPECT_FALSE(window.isVisible()) << c.name;
    }
}

// Alerts are made on demand in the program's one engine and leave nothing in it when they go.
TEST(AlertWindow, BuildsInTheProgramsEngineAndLeavesNothingBehind)
{
    ViewEngine views;
    QPointer<AlertWindow> alert;
    expectBuiltInAndFreedFrom(
        views,
        [&]() -> QQuickItem* {
            alert = AlertWindow::ask(QStringLiteral("Resume this call?"), QString(), QStringLiteral("Resume"),
                                     QStringLiteral("Cancel"), [](bool) { });
            return alert ? alert->root() : nullptr;
        },
        [&] {
            alert->answer(1);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(alert);
        });
}

// About, opened from the main window's account menu from the keyboard, is heard once, on its
// "OK": the address the closing menu leaves its window's keys to is not told first, as the alert
// takes the keyboard a moment later. Once the alert is answered the main window has the keyboard
// again (the alert hands it back, also where no window manager would), on the account address
// that opened the menu, ringed and heard once; not on a past call's row, which Return would open.
class AlertOverMainWindow : public MainWindowTest { };

TEST_F(AlertOverMainWindow, OpensHeardOnItsButtonAndTheKeyboardGoesBackToTheControlThatOpenedIt)
{
    signInAs(QStringLiteral("ada@example.com"));
    stores.recent = {rowOf(QStringLiteral("c1")), rowOf(QStringLiteral("c2"))};
    MainWindowController controller(stores.services(), &AuthSession::shared());
    std::unique_ptr<AlertWindow> about;
    controller.model().onAbout = [&] {
        about = std::make_unique<AlertWindow>(QStringLiteral("Veltrana Norvane"), QStringLiteral("Version 1"), QStringList{});
        about->show();
    };
    controller.show(MainWindowPage::home(), true);
    QQuickWindow& window = *controller.window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto inAccount = [&] {
        for (QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem())
            if (item->objectName() == "account")
                return true;
        return false;
    };
    for (int i = 0; i < 40 && !inAccount(); ++i)
        QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(inAccount());
    QQuickItem* focused = window.activeFocusItem();

    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return findPopup(window.contentItem(), "accountMenu")->property("opened").toBool(); }));
    // The menu opens on its first item, About; the alert opens heard once, on its "OK", not on
    // the address the menu leaves its window's keys to as the alert takes them.
    HeardEvents heard;
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(about);
    ASSERT_TRUE(QTest::qWaitForWindowActive(about->window()));
    EXPECT_TRUE(heard.focusMovedOnceTo(about->window()->activeFocusItem())) << "heard " << heard.focusTold().toStdString();
    EXPECT_EQ(heard.lastFocus() ? heard.lastFocus()->name : QString(), QStringLiteral("OK"));
    windows().calls.clear();
    heard.clear();
    QTest::keyClick(about->window(), Qt::Key_Return);
    EXPECT_FALSE(about->window()->isVisible());
    EXPECT_EQ(windows().calls, QStringList{QStringLiteral("handBack Veltrana Norvane")});
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.activeFocusItem() == focused; }));
    window.grabWindow();
    EXPECT_TRUE(lumaret::testing::shown(findItem(window.activeFocusItem(), "focusRing")));
    EXPECT_TRUE(heard.focusMovedOnceTo(focused)) << "heard " << heard.focusTold().toStdString();
}

} // namespace

