/*
 * Drives the two call-detail fields, who the call is with and its purpose, by clicks and keys in a
 * window, and checks what they show and what they report. Details ties a model to the loaded view,
 * with time and the calendar faked, and keeps each report in vectors that the tests compare as a
 * running history. load has to come before open, part and pick, which look items up in the loaded
 * scene, and a field has to be open before type and clear, which act on whatever holds the focus.
 * The meeting picker is also loaded once by itself, without a model.
 */
#include "ViewHarness.h"

#include "indicator/Palette.h"
#include "indicator/Shades.h"
#include "session/IndicatorModel.h"
#include "support/FakeCalendar.h"
#include "support/FakeTime.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::ViewHarness;

namespace {

using Update = std::pair<std::optional<QString>, std::optional<QString>>;

// Builds a customer meeting at Acme of half an hour. A goal of nullopt stands for a meeting that
// has none, which the picks below rely on.
CustomerCall meeting(const QString& key, const QString& title, const QString& participant, std::optional<QString> goal, QTime at)
{
    CustomerCall call;
    call.key = key;
    call.title = title;
    call.participant = participant;
    call.company = QStringLiteral("Acme");
    call.goal = std::move(goal);
    // In the system's zone, so that the clock time a picker row shows is the one passed in,
    // whatever zone the tests run in: QTime(21, 5) reads 21:05.
    call.start = QDateTime(QDate(2026, 3, 2), at, QTimeZone::systemTimeZone());
    call.end = call.start.addSecs(1800);
    call.isCustomer = true;
    return call;
}

// The two call-detail fields over an online model, recording what they report.
struct Details {
    // The fakes are declared before the model and the view, so they are made first and destroyed
    // last and stand for the whole life of both.
    lumaret::testing::ScopedFakeTime time;
    lumaret::testing::ScopedFakeCalendar calendar;
    IndicatorModel model;
    ViewHarness view;
    // The name comes first, the purpose second. nullopt means that the report leaves that side
    // alone, which is not the same as a text that was emptied.
    std::vector<Update> updates;
    // True as a field opens, false as it closes. Entries are never cleared, so each check lists
    // everything since the start of its test.
    std::vector<bool> editing;

    Details()
    {
        model.setConnection(Connection::online);
        model.setStartedAt(time->now());
        // Reports are only recorded here and not written back to the model; a test that needs the
        // model to hold a new value sets it itself.
        model.onUpdateCall = [this](const std::optional<QString>& p, const std::optional<QString>& g) { updates.emplace_back(p, g); };
        model.onEditingChanged = [this](bool on) { editing.push_back(on); };
    }

    // Bindings that fail quietly would leave parts of the view wrong without an error.
    ~Details() { EXPECT_TRUE(view.warnings().isEmpty()) << view.warnings().join(QLatin1Char('\n')).toStdString(); }

    QQuickItem* load()
    {
        QQuickItem* root = view.load(QStringLiteral("CallDetails {}"),
                                     {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}}, QSize(320, 300));
        // Qt gives an item active focus only in an active window, so without this the focus checks
        // and typed keys would fail.
        view.window().requestActivate();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and load has to
        // return the root.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view.window()));
        return root;
    }
    QQuickItem* field(const char* name) { return view.find(QLatin1String(name)); }
    // Both fields hold parts of the same names, such as display and input, so the search starts
    // from the field and not from the window. The field must exist: its pointer is used unchecked.
    QQuickItem* part(const char* fieldName, const char* name)
    {
        return field(fieldName)->findChild<QQuickItem*>(QLatin1String(name));
    }
    // Clicks a closed field and lets its deferred focus request run.
    void open(const char* fieldName)
    {
        view.click(part(fieldName, "display"));
        QCoreApplication::processEvents();
    }
    // Sends one key click for each character, so the field passes through every prefix: "Ac" is
    // first "A". toLatin1 gives 0 for a character outside Latin-1, so the text has to stay within
    // that set.
    void type(const QString& text)
    {
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, &view.window(), Qt::Key_unknown, ch.toLatin1(), Qt::NoModifier);
        QCoreApplication::processEvents();
    }
    void key(Qt::Key key) { QTest::keyClick(&view.window(), key); QCoreApplication::processEvents(); }
    // Clicks a row of the picker once its layout has settled.
    void pick(const char* row)
    {
        // Plain event processing can leave deleteLater objects waiting. They are deleted here so
        // that the search by name below can't meet a discarded row of an earlier list.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.render();
        view.click(view.find(QLatin1String(row)));
    }
    // Empties the draft of the open field by setting its text, without key events. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void clear()
    {
        QQuickItem* input = view.window().activeFocusItem();
        ASSERT_TRUE(input);
        input->setProperty("text", QString());
    }
};

} // namespace

TEST(CallDetailsView, ClosedFieldsPlaceholderInkAndShortenedTooltip)
{
    Details d;
    ASSERT_TRUE(d.load());
    QQuickItem* with = d.part("with", "display");
    EXPECT_EQ(with->property("text").toString(), QStringLiteral("Who, or which meeting?"));
    EXPECT_EQ(with->property("color").value<QColor>(), Shades::placeholder());
    EXPECT_EQ(with->width(), 250.0);
    EXPECT_EQ(ViewHarness::tooltip(with)->property("text").toString(), QString());
    EXPECT_EQ(d.part("purpose", "display")->property("text").toString(), QStringLiteral("What do you want to learn?"));
    EXPECT_EQ(d.view.find(QStringLiteral("withCaption"))->property("text").toString(), QStringLiteral("With"));
    d.view.snapshot(QStringLiteral("details-empty"));

    // Two names fit as they are, so the tooltip stays empty; it carries text only when the field
    // shows less than the full value.
    d.model.setCustomerName(QStringLiteral("Ann Lee, Bo Park"));
    EXPECT_EQ(with->property("text").toString(), QStringLiteral("Ann Lee, Bo Park"));
    EXPECT_EQ(with->property("color").value<QColor>(), Palette::ink());
    EXPECT_EQ(ViewHarness::tooltip(with)->property("text").toString(), QString());

    const QString four = QStringLiteral("Ann Lee, Bo Park, Cy Moreau-Fitzgerald, Dee Oyelaran-Whitcombe");
    d.model.setCustomerName(four);
    EXPECT_EQ(with->property("text").toString(), d.model.customerNamesShown());
    // The check above compares the field with the model's own shortened form; this one makes sure
    // that form really is shorter for four names.
    EXPECT_NE(with->property("text").toString(), four);
    EXPECT_EQ(ViewHarness::tooltip(with)->property("text").toString(), four);
    d.view.hover(with);
    d.view.rest();
    EXPECT_TRUE(ViewHarness::tooltip(with)->property("visible").toBool());

    // A long purpose wraps at 250 and is never cut.
    d.model.setCallPurpose(QStringLiteral("Learn how their team decides on new tools, who signs off on the budget and what "
                                          "made the last rollout stall halfway through the quarter"));
    QQuickItem* purpose = d.part("purpose", "display");
    EXPECT_GE(purpose->property("lineCount").toInt(), 2);
    EXPECT_FALSE(purpose->property("truncated").toBool());
    // Plain text keeps a purpose that contains markup characters from being rendered as rich text.
    EXPECT_EQ(purpose->property("textFormat").toInt(), int(Qt::PlainText));
    d.view.snapshot(QStringLiteral("details-filled"));
}

TEST(CallDetailsView, ReturnReportsTheTrimmedChangeAndAnUnchangedValueNothing)
{
    Details d;
    d.model.setCustomerName(QStringLiteral("Ann"));
    ASSERT_TRUE(d.load());
    d.open("with");
    EXPECT_EQ(d.model.editingText(), QStringLiteral("with"));
    EXPECT_EQ(d.editing, std::vector<bool>{true});
    QQuickItem* input = d.part("with", "input");
    ASSERT_TRUE(input->hasActiveFocus()); // the caret is in the field without a second click
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("Ann"));
    EXPECT_FALSE(d.part("with", "display")->isVisible());

    d.clear();
    d.type(QStringLiteral("  Bo Park  "));
    d.view.snapshot(QStringLiteral("details-typing"));
    d.key(Qt::Key_Return);
    ASSERT_EQ(d.updates.size(), 1u);
    // The blanks at both ends are gone, and the purpose, which was not edited, is nullopt.
    EXPECT_EQ(d.updates[0], Update(QStringLiteral("Bo Park"), std::nullopt));
    EXPECT_EQ(d.editing, (std::vector<bool>{true, false}));
    EXPECT_EQ(d.model.editingText(), QString());

    // Unchanged: closes and announces, reports nothing.
    d.open("with");
    d.key(Qt::Key_Return);
    EXPECT_EQ(d.updates.size(), 1u);
    EXPECT_EQ(d.editing, (std::vector<bool>{true, false, true, false}));

    // The trimmed draft is compared with the untrimmed text: a name stored with a blank reports.
    d.model.setCustomerName(QStringLiteral("Ann "));
    d.open("with");
    d.key(Qt::Key_Return);
    ASSERT_EQ(d.updates.size(), 2u);
    // The draft "Ann " trims to "Ann", which differs from the stored "Ann ", so Return reports
    // although nothing was typed.
    EXPECT_EQ(d.updates[1], Update(QStringLiteral("Ann"), std::nullopt));
}

TEST(CallDetailsView, EscapeNeverReportsAndAnEmptiedPurposeIsReportedEmpty)
{
    Details d;
    d.model.setCallPurpose(QStringLiteral("Budget"));
    ASSERT_TRUE(d.load());
    d.open("purpose");
    d.type(QStringLiteral(" and timing"));
    d.key(Qt::Key_Escape);
    EXPECT_TRUE(d.updates.empty());
    // Escape still announces that editing ended; only the report is withheld.
    EXPECT_EQ(d.editing, (std::vector<bool>{true, false}));
    EXPECT_TRUE(d.part("purpose", "display")->isVisible());
    EXPECT_EQ(d.part("purpose", "display")->property("text").toString(), QStringLiteral("Budget"));

    d.open("purpose");
    d.clear();
    EXPECT_TRUE(d.part("purpose", "prompt")->isVisible());
    d.view.snapshot(QStringLiteral("details-purpose-cleared"));
    d.key(Qt::Key_Return);
    ASSERT_EQ(d.updates.size(), 1u);
    EXPECT_EQ(d.updates[0], Update(std::nullopt, QString(QLatin1String(""))));
    // The purpose side has to hold a value: nullopt would say that the purpose was left alone, and
    // the emptying would be lost.
    EXPECT_TRUE(d.updates[0].second.has_value());
}

TEST(CallDetailsView, LeavingTheFieldSavesAndAResetDropsTheDraftSilently)
{
    Details d;
    ASSERT_TRUE(d.load());
    d.open("purpose");
    d.type(QStringLiteral("Pricing"));
    // Focus goes elsewhere: the field saves.
    d.view.root()->forceActiveFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(d.updates.size(), 1u);
    EXPECT_EQ(d.updates[0], Update(std::nullopt, QStringLiteral("Pricing")));
    EXPECT_EQ(d.editing, (std::vector<bool>{true, false}));

    // Something else closes the field (the call ends): its late focus loss reports nothing.
    d.open("purpose");
    d.type(QStringLiteral("x"));
    // The reset comes while the draft "x" is still unsaved, and the focus loss that would
    // otherwise save it is handled in the event run that follows.
    d.model.reset(false);
    QCoreApplication::processEvents();
    // Still the one report of "Pricing" from the first half, so "x" was dropped.
    EXPECT_EQ(d.updates.size(), 1u);
}

TEST(CallDetailsView, OpeningTheOtherFieldFirstSavesTheOpenOne)
{
    Details d;
    d.model.setCustomerName(QStringLiteral("Ann"));
    ASSERT_TRUE(d.load());
    d.open("with");
    d.clear();
    d.type(QStringLiteral("Bo Park"));
    // The click on the purpose lands while the who field is open.
    d.view.click(d.part("purpose", "display"));
    QCoreApplication::processEvents();
    ASSERT_EQ(d.updates.size(), 1u);
    EXPECT_EQ(d.updates[0], Update(QStringLiteral("Bo Park"), std::nullopt));
    EXPECT_EQ(d.model.editingText(), QStringLiteral("purpose"));
    // The order matters: the who field announces its end before the purpose announces its start,
    // so the last entry is true while a field is open.
    EXPECT_EQ(d.editing, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(d.part("purpose", "input")->hasActiveFocus());
    d.key(Qt::Key_Escape);
    // Escape on the untouched purpose adds nothing to the one report of the name.
    EXPECT_EQ(d.updates.size(), 1u);
}

TEST(CallDetailsView, TheWhoFieldOffersTodaysMeetingsAndAPickFillsBoth)
{
    Details d;
    // The fake answers by the exact text asked for. The first title is too long for one line, and
    // the second is blank, so its row falls back to the participant and company.
    d.calendar->around[QStringLiteral("Ac")] = {
        meeting(QStringLiteral("k1"), QStringLiteral("Renewal review with the whole Acme procurement and security team"),
                QStringLiteral("Ann Lee"), QStringLiteral("Learn the renewal blockers"), QTime(9, 5)),
        meeting(QStringLiteral("k2"), QStringLiteral("  "), QStringLiteral("Bo Park"), std::nullopt, QTime(21, 5)),
    };
    d.model.setCustomerName(QStringLiteral("Ann"));
    ASSERT_TRUE(d.load());
    d.open("with");
    // Opening sets the draft to the name itself: nothing is looked up.
    EXPECT_TRUE(d.calendar->asked.isEmpty());
    d.clear();
    d.type(QStringLiteral("Ac"));
    // Only the last question is compared, since typing "Ac" passes through "A" first.
    EXPECT_EQ(d.calendar->asked.last(), QStringLiteral("Ac"));
    QQuickItem* picker = d.part("with", "picker");
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->width(), 250.0);
    d.view.render();
    QQuickItem* first = d.view.find(QStringLiteral("meeting0"));
    QQuickItem* second = d.view.find(QStringLiteral("meeting1"));
    ASSERT_TRUE(first && second);
    QQuickItem* title = first->findChild<QQuickItem*>(QStringLiteral("title"));
    EXPECT_TRUE(title->property("truncated").toBool()); // cut to one line
    EXPECT_EQ(title->property("lineCount").toInt(), 1);
    EXPECT_EQ(first->findChild<QQuickItem*>(QStringLiteral("detail"))->property("text").toString(),
              QStringLiteral("09:05 · Ann Lee, Acme"));
    EXPECT_EQ(second->findChild<QQuickItem*>(QStringLiteral("title"))->property("text").toString(), QStringLiteral("Bo Park, Acme"));
    EXPECT_EQ(second->findChild<QQuickItem*>(QStringLiteral("detail"))->property("text").toString(),
              QStringLiteral("21:05 · Bo Park, Acme"));
    d.view.hover(second);
    EXPECT_EQ(second->findChild<QQuickItem*>(QStringLiteral("rowFill"))->property("color").value<QColor>(), Shades::pickerHover());
    d.view.snapshot(QStringLiteral("details-picker"));

    // Typing back the current name empties the list without asking.
    const int asked = int(d.calendar->asked.size());
    d.clear();
    d.type(QStringLiteral("Ann"));
    EXPECT_FALSE(picker->isVisible());
    EXPECT_FALSE(d.calendar->asked.contains(QStringLiteral("Ann")));
    // On the way to "Ann" the drafts "A" and "An" may be looked up, so the count can grow; only
    // the full name must not be asked for.
    EXPECT_GE(int(d.calendar->asked.size()), asked);

    // A pick with an empty purpose reports the meeting's goal too; the typed draft is not reported.
    d.clear();
    d.type(QStringLiteral("Ac"));
    d.pick("meeting0");
    // Exactly one report: the click on the row must not also save the draft "Ac" as a name.
    ASSERT_EQ(d.updates.size(), 1u);
    EXPECT_EQ(d.updates[0], Update(QStringLiteral("Ann Lee"), QStringLiteral("Learn the renewal blockers")));
    EXPECT_EQ(d.model.editingText(), QString());
    EXPECT_EQ(d.editing.back(), false);

    // With a purpose already set the goal stays nil; a meeting without a goal gives nil anyway.
    d.model.setCallPurpose(QStringLiteral("Pricing"));
    d.open("with");
    d.clear();
    d.type(QStringLiteral("Ac"));
    d.pick("meeting0");
    ASSERT_EQ(d.updates.size(), 2u);
    // The same meeting as before, which has a goal, yet the purpose side is nullopt because
    // "Pricing" is already set.
    EXPECT_EQ(d.updates[1], Update(QStringLiteral("Ann Lee"), std::nullopt));
    // Emptied again so that the nullopt of the last pick can come only from the meeting's missing
    // goal and not from a purpose already set.
    d.model.setCallPurpose(QString());
    d.open("with");
    d.clear();
    d.type(QStringLiteral("Ac"));
    d.pick("meeting1");
    ASSERT_EQ(d.updates.size(), 3u);
    EXPECT_EQ(d.updates[2], Update(QStringLiteral("Bo Park"), std::nullopt));
}

TEST(CallDetailsView, ThePurposeNeverLooksUpMeetings)
{
    Details d;
    // A meeting that matches "Ac" is ready, so a lookup from the purpose field would have a row to
    // show and the hidden picker proves something.
    d.calendar->around[QStringLiteral("Ac")] = {meeting(QStringLiteral("k1"), QStringLiteral("Acme"), QStringLiteral("Ann"), std::nullopt, QTime(9, 0))};
    ASSERT_TRUE(d.load());
    d.open("purpose");
    d.type(QStringLiteral("Ac"));
    EXPECT_TRUE(d.calendar->asked.isEmpty());
    EXPECT_FALSE(d.part("purpose", "picker")->isVisible());
}

TEST(MeetingPickerView, EmptyListDrawsOnlyTheFrame)
{
    lumaret::testing::ScopedFakeTime time;
    ViewHarness view;
    QQuickItem* picker = view.load(QStringLiteral("MeetingPicker { width: 250 }"), {}, QSize(300, 80));
    ASSERT_TRUE(picker);
    // With no rows, the 6 pixels are the height of the frame alone. Inside the who field an empty
    // picker is hidden instead.
    EXPECT_EQ(picker->height(), 6.0);
    EXPECT_EQ(picker->property("color").value<QColor>(), Shades::pickerFill());
    view.snapshot(QStringLiteral("picker-empty"));
}
