// The call page's views rendered offscreen over pages in chosen states on a fake clock: in-place
// text, rows, the notes column, the page's blocks and actions and the transcript drawer. Writes
// renders/call-page-ready.png, call-page-analyzing.png, call-page-failed.png,
// call-page-huge-lists.png, call-page-huge-lists-end.png and transcript-drawer-open.png.
#include "ViewHarness.h"

#include "history/CallClock.h"
#include "history/CallPageActions.h"
#include "history/TranscriptPreference.h"
#include "indicator/Palette.h"
#include "meetings/Background.h"
#include "platform/Clipboard.h"
#include "support/FakeTime.h"
#include "support/FocusedControl.h"
#include "support/HeardEvents.h"
#include "support/ItemTree.h"
#include "support/Scrolling.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJSValue>
#include <QMimeData>
#include <QQmlProperty>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/ImportHistoryViews.h"

using namespace lumaret;
using lumaret::testing::findAll;
using lumaret::testing::findItem;
using lumaret::testing::findText;
using lumaret::testing::dragHandle;
using lumaret::testing::FrameWatch;
using lumaret::testing::FocusedControl;
using lumaret::testing::focusedControl;
using lumaret::testing::HeardEvent;
using lumaret::testing::HeardEvents;
using lumaret::testing::turnWheel;
using lumaret::testing::near;
using lumaret::testing::shown;
using lumaret::testing::ScopedFakeTime;
using lumaret::testing::ViewHarness;

namespace {

// Put in front of the QML snippets that PageView, FieldView and DrawerView load, so these can name
// PageList, CallPage, InPlaceText and TranscriptDrawer without an import of their own. The newline
// at its end closes the import statement before the snippet's first element.
const QString kImport = QStringLiteral("import Lumaret.History\n");

// Resolved against the working directory of the test process, so the pictures land beside wherever
// the tests are started. mkpath also succeeds when the directory is there already, so this can run
// before each save.
QString rendersDir()
{
    const QString dir = QDir::current().filePath(QStringLiteral("renders"));
    QDir().mkpath(dir);
    return dir;
}

// QImage::save takes the format from the name's suffix, so a name has to end in one such as .png.
// It returns false for a null image or a path it can't write, which fails the test without ending
// it.
void save(const QImage& image, const QString& name)
{
    EXPECT_TRUE(image.save(QDir(rendersDir()).filePath(name)));
}

// Takes null so a lookup can be passed straight in: a missing item compares as "<missing>" and
// gives a readable failure instead of a crash. An item with no text property gives an empty
// string.
QString textOf(QQuickItem* item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// Shown on screen: visible itself and every ancestor visible.
QVariantMap line(int id, const QString& who, double at, const QString& text)
{
    // `at` counts seconds from the start of the call: 14 is drawn as 0:14 in the drawer and copied
    // as [0:14]. The lists built in these tests give each entry its own index as id.
    return {{"id", id}, {"who", who}, {"at", at}, {"text", text}};
}

// The times are uneven so that a moment between two lines can be told from one on a line: 70 falls
// between 61 and 75 and belongs to the third entry. The second text holds a tag and an entity, to
// show that both stand as typed.
QVariantList transcriptLines()
{
    return {line(0, "You", 2, "Thanks for making the time."), line(1, "Them", 14, "We lose <b>hours</b> &amp; days on exports."),
            line(2, "You", 61, "How often does that happen?"), line(3, "Them", 75, "Every week, at least."),
            line(4, "You", 130, "Would a pilot help?")};
}

// insightId, minute and at are variants so a test can pass an invalid one for "none". Without an
// id the finding is plain text instead of an editor, and without a time its quote doesn't link to
// the transcript. `key` puts it under "Learnings" when true and under "Other insights" when false.
QVariantMap finding(const QVariant& insightId, const QString& quote, const QString& meaning, const QVariant& minute,
                    bool key, const QVariant& at)
{
    return {{"insightId", insightId}, {"quote", quote}, {"meaning", meaning},
            {"minute", minute},       {"key", key},     {"at", at}};
}

// Values picked so that neighbouring cases differ: the second finding has neither id nor time, the
// third isn't a key one, the fourth feedback type differs from a known one in case alone, and the
// second step is unconfirmed. Tests that need other notes take this map and replace single
// sections of it.
QVariantMap fullNotes()
{
    return {
        {"summary", "They want a pilot before the <b>renewal</b>."},
        {"strongest", "Exports take a day."},
        {"missed", "Who else feels the pain."},
        {"askNext", QVariantMap{{"question", "Who signs off?"}, {"why", "Budget sits with finance."}}},
        {"findings",
         QVariantList{finding("i1", "We lose hours on exports", "Exports are the pain", 0, true, 14.0),
                      finding(QVariant(), "Every week", "It recurs", 1, true, QVariant()),
                      finding("i3", "A pilot <i>would</i> help &amp; https://x.test", "Open to trying", 2, false, 130.0)}},
        {"feedback",
         QVariantList{QVariantMap{{"id", "f1"}, {"type", "bug"}, {"text", "Export times out"}, {"minute", 0}, {"at", 14.0}},
                      QVariantMap{{"id", "f2"}, {"type", "ask"}, {"text", "Scheduled exports"}, {"minute", QVariant()}},
                      QVariantMap{{"id", "f3"}, {"type", "question"}, {"text", "Is there an API?"}, {"minute", 1}},
                      QVariantMap{{"id", "f4"}, {"type", "Bug"}, {"text", "Odd casing"}, {"minute", QVariant()}}}},
        {"coachReview", "You let them talk; ask for numbers sooner."},
        {"chapters", QVariantList{QVariantMap{{"id", "c1"}, {"title", "Intro"}, {"at", 2.0}},
                                  QVariantMap{{"id", "c2"}, {"title", "The export problem"}, {"at", 61.0}}}},
        {"nextSteps", QVariantList{QVariantMap{{"id", "s1"}, {"owner", "You"}, {"text", "Send the pilot plan"},
                                               {"confirmed", true}, {"minute", 2}, {"at", 130.0}},
                                   QVariantMap{{"id", "s2"}, {"owner", "Them"}, {"text", "Check the budget"},
                                               {"confirmed", false}, {"minute", QVariant()}}}},
        {"oneSided", true},
        {"isEmpty", false},
    };
}

// A page whose call is still loading, with no notes, no transcript and the five can… flags off.
// The other pages start from it and switch on what they need, so a block that shows up can be
// traced to a field the test has set.
QVariantMap basePage()
{
    return {
        {"title", "Pricing with Client Co"},
        {"people", "Ann Lee, Client Co"},
        {"when", "Mar 2, 9:00 – 9:40"},
        {"goal", QVariant()},
        {"goalFromCall", QVariant()},
        {"callType", QVariant()},
        {"state", "loading"},
        {"reason", ""},
        {"notes", QVariant()},
        {"boardURL", QVariant()},
        {"editable", false},
        {"notesEdited", false},
        {"shared", QVariant()},
        {"askType", QVariant()},
        {"transcript", QVariantList()},
        {"canShareLink", false},
        {"canDelete", false},
        {"canResume", false},
        {"canShare", false},
        {"canAnswerType", false},
    };
}

// The loaded counterpart of basePage(): editable, with notes, a transcript, a board address and
// the five can… flags on. Tests switch single fields off again to see which block goes with them.
QVariantMap readyPage()
{
    QVariantMap page = basePage();
    page["goal"] = "Learn what they need";
    page["callType"] = "Discovery";
    page["state"] = "ready";
    page["notes"] = fullNotes();
    page["boardURL"] = "https://app.test/calls/c1";
    page["editable"] = true;
    // False isn't the same as the invalid value in basePage(): false brings the card saying the
    // call isn't shared, true the line saying it is.
    page["shared"] = false;
    // With this set to false instead of left invalid, the page asks whether this was a customer
    // call and shows the two answer buttons.
    page["askType"] = false;
    page["transcript"] = transcriptLines();
    page["canShareLink"] = true;
    page["canDelete"] = true;
    page["canResume"] = true;
    page["canShare"] = true;
    page["canAnswerType"] = true;
    return page;
}

// Items below `under` named `name`, top to bottom as drawn: a list builds its rows in no fixed
// order.
QList<QQuickItem*> ordered(QQuickItem* under, const QString& name)
{
    QList<QQuickItem*> items = findAll(under, name);
    // Compares positions in the scene, so items with different parents can be put in one order.
    // The stable sort leaves items at the same height in the order findAll gave them.
    std::stable_sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF(0, 0)).y() < b->mapToScene(QPointF(0, 0)).y();
    });
    return items;
}

// A page with its own window, scrolling as the list it is (PageList), and, optionally, a
// transcript drawer state. The snippet keeps the page's signals in properties.
struct PageView {
    ViewHarness view;
    TranscriptPreference transcript;
    // `host` is the snippet's root, the scrolling list, and `page` is the CallPage inside it. Both
    // are null until load() has succeeded, and the helpers below that read `page` must not be
    // called before that. Measure what is in view against `host`, and read the page's signals from
    // `page`.
    QQuickItem* host = nullptr;
    QQuickItem* page = nullptr;

    QQuickItem* load(const QVariantMap& fields, bool withDrawer = true, QSize size = {700, 1700})
    {
        // The sizes derive from `size`: the default 700 by 1700 gives a list of that size, a
        // maxWidth of 640 and a window of 740 by 1760. The signal handlers append to `edits` and
        // `opened`, so these keep the order in which the signals came, and the tests compare whole
        // lists.
        host = view.load(kImport + QStringLiteral(
                             "PageList { id: list; width: %1; height: %2; maxWidth: %3\n"
                             "  property var fields\n property QtObject transcriptState\n"
                             "  page: Component { CallPage {\n"
                             "    page: list.fields\n transcript: list.transcriptState\n"
                             "    property var edits: []\n property var opened: []\n"
                             "    property int backs: 0\n property int deletes: 0\n"
                             "    onEdit: e => edits = edits.concat([e])\n"
                             "    onOpenBoard: u => opened = opened.concat([u])\n"
                             "    onBack: backs++\n onDeleteCall: deletes++ } } }")
                             .arg(size.width()).arg(size.height()).arg(size.width() - 60),
                         {{"fields", fields}, {"transcriptState", QVariant::fromValue<QObject*>(withDrawer ? &transcript : nullptr)}},
                         size + QSize(40, 60)); // the harness sets its view 20 in and 40 down
        // Callers wrap load() in ASSERT_TRUE, so a snippet that fails to load ends the test here,
        // before anything uses the null `page`.
        if (!host)
            return nullptr;
        view.render();
        // The list makes the page from its Component, so the page isn't the object that
        // view.load() returned and is fetched through the list's pageItem.
        page = host->property("pageItem").value<QQuickItem*>();
        return page;
    }

    // Tests set the on… callbacks of this object to stand in for the work behind the buttons. The
    // result is null if the property holds no CallPageActions, which is why the caller asserts on
    // it first.
    CallPageActions* actions() const { return page->property("actions").value<CallPageActions*>(); }
    QQuickItem* find(const QString& name) const { return view.find(name); }
    QVariantList list(const char* name) const
    {
        // A QML `property var` that holds a JavaScript array can reach C++ as a QJSValue inside
        // the variant. That one is turned into a plain variant first; a value that is a list
        // already is taken as it is.
        const QVariant v = page->property(name);
        return v.userType() == qMetaTypeId<QJSValue>() ? v.value<QJSValue>().toVariant().toList() : v.toList();
    }
    QVariantList edits() const { return list("edits"); }
    // Replaces the page's whole map and merges nothing, so pass a complete page with the change
    // made in it. Events are processed and a frame is rendered before it returns, so positions and
    // visibility read afterwards belong to the new fields.
    void set(const QVariantMap& fields)
    {
        page->setProperty("page", fields);
        QCoreApplication::processEvents();
        view.render();
    }
};

} // namespace

// ---- in-place text ----

namespace {

// One in-place field alone in a window, with a second item named "elsewhere" that asks for the
// focus at the start. The field therefore begins without the keyboard, and there is somewhere for
// the focus to go when an edit is to end without a key.
struct FieldView {
    ViewHarness view;
    QQuickItem* field = nullptr;
    QQuickItem* editor = nullptr;

    explicit FieldView(const QString& text, const QString& prompt = QStringLiteral("What the call was for"))
    {
        field = view.load(kImport + QStringLiteral(
                              "Item { width: 360; height: 120\n"
                              "  property alias field: f\n property var commits: []\n"
                              "  InPlaceText { id: f; objectName: \"field\"; width: 300; onCommitted: v => commits = commits.concat([v]) }\n"
                              "  Item { objectName: \"elsewhere\"; y: 80; width: 300; height: 30; focus: true }\n}"),
                          {}, QSize(400, 200));
        field = view.find(QStringLiteral("field"));
        field->setProperty("text", text);
        field->setProperty("prompt", prompt);
        // The editor inside the field holds the text on screen, which differs from the field's own
        // `text` while an edit is under way. shownText() reads the editor; the tests write to the
        // field to play its owner.
        editor = view.find(QStringLiteral("editor"));
    }
    // The committed values in the order they came, or an empty list if there were none. They are
    // kept on the snippet's root and not on the field, so they outlast it.
    QStringList commits() const
    {
        const QVariant v = view.root()->property("commits");
        return (v.userType() == qMetaTypeId<QJSValue>() ? v.value<QJSValue>().toVariant() : v).toStringList();
    }
    QString shownText() const { return editor->property("text").toString(); }
    void focusEditor()
    {
        editor->forceActiveFocus();
        QCoreApplication::processEvents();
    }
    // What the user types replaces the field's text.
    void type(const QString& text)
    {
        focusEditor();
        // Ctrl+A selects the text shown, so the first character typed replaces it. Without this
        // the typed text would be added to the old one.
        QTest::keyClick(&view.window(), Qt::Key_A, Qt::ControlModifier);
        // The keys are sent as Latin-1 characters, so keep the texts passed in to that range:
        // toLatin1() gives 0 for a character outside it.
        for (QChar c : text)
            QTest::keyClick(&view.window(), c.toLatin1());
    }
    void key(Qt::Key key) { QTest::keyClick(&view.window(), key); }
    // Ends an edit by moving the focus to the sibling item, with no key pressed. Events are
    // processed before it returns, so a commit made on losing the focus is in commits() by then.
    void leave()
    {
        view.find(QStringLiteral("elsewhere"))->forceActiveFocus();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(InPlaceText, CommitsOnlyATrimmedChangedValue)
{
    // The field starts as "old" in each case. Three spaces trim to nothing and " old " trims to
    // the text already there, so neither commits; " new " trims to "new", which differs, and
    // commits that once, by Return or by leaving. Escape commits nothing even though the text
    // differs.
    const struct {
        const char* typed;
        Qt::Key end; // Key_unknown: focus moves away
        QStringList commits;
    } cases[] = {
        {"   ", Qt::Key_Return, {}},
        {" old ", Qt::Key_Return, {}},
        {" new ", Qt::Key_Return, {"new"}},
        {" new ", Qt::Key_unknown, {"new"}},
        {"new", Qt::Key_Escape, {}},
    };
    for (const auto& c : cases) {
        // A new field for each case, so its list of commits starts empty and no draft is carried
        // over from the case before.
        FieldView f(QStringLiteral("old"));
        f.type(QString::fromUtf8(c.typed));
        EXPECT_EQ(f.shownText(), QString::fromUtf8(c.typed)) << c.typed;
        if (c.end == Qt::Key_unknown)
            f.leave();
        else
            f.key(c.end);
        EXPECT_EQ(f.commits(), c.commits) << c.typed << " " << int(c.end);
        EXPECT_EQ(f.shownText(), QStringLiteral("old")) << "the field shows its text until the owner hands a new one";
        // No draft may come back as a null variant or, when the QML value is undefined, as an
        // invalid one. Both are accepted.
        EXPECT_TRUE(f.field->property("draft").isNull() || !f.field->property("draft").isValid());
        // Losing the focus commits a pending draft, so leaving after Escape shows that the draft
        // itself is gone and wasn't merely hidden behind the old text.
        if (c.end == Qt::Key_Escape) {
            f.leave();
            EXPECT_TRUE(f.commits().isEmpty()) << "Escape drops the edit for good";
        }
    }
}

TEST(InPlaceText, ReturnNeverBreaksTheLineAndLeavingCommits)
{
    FieldView f(QStringLiteral("old"));
    f.type(QStringLiteral("first"));
    // Key_Enter is the key on the number pad, a different code from the Key_Return used in the
    // table above, and it has to commit in the same way.
    f.key(Qt::Key_Enter);
    EXPECT_FALSE(f.shownText().contains(QLatin1Char('\n')));
    EXPECT_EQ(f.commits(), QStringList{"first"});

    // A new text without a draft shows at once.
    f.field->setProperty("text", QStringLiteral("from outside"));
    EXPECT_EQ(f.shownText(), QStringLiteral("from outside"));
    // With a draft it waits.
    f.type(QStringLiteral("typing"));
    f.field->setProperty("text", QStringLiteral("newer"));
    EXPECT_EQ(f.shownText(), QStringLiteral("typing"));

    // The field goes away while typing: the edit is committed.
    QQuickItem* root = f.view.root();
    delete f.field;
    QCoreApplication::processEvents();
    const QVariant v = root->property("commits");
    const QStringList commits = (v.userType() == qMetaTypeId<QJSValue>() ? v.value<QJSValue>().toVariant() : v).toStringList();
    // "first" came from the Enter key and "typing" from the deletion. The two texts set on the
    // field from outside, "from outside" and "newer", aren't commits and don't appear.
    EXPECT_EQ(commits, (QStringList{"first", "typing"}));
}

// Return and Escape leave the keys in the field with its caret after the text it shows, the text
// handed anew after a Return too: what is typed next goes on after it, as in a one-line field,
// never before it (an editor's text set anew has its caret at its start).
TEST(InPlaceText, TypingOnAfterTheEditEndsAddsToTheText)
{
    // After Return with nothing handed back the field falls back to "old", so x gives "oldx". If
    // the owner hands over "new", x gives "newx". Escape drops the draft and leaves "old". A caret
    // at the start would give "xold" or "xnew" instead.
    const struct {
        Qt::Key end;
        const char* handed; // the owner's text after the edit; none: it keeps its own
        const char* typedOn;
    } cases[] = {
        {Qt::Key_Return, nullptr, "oldx"},
        {Qt::Key_Return, "new", "newx"},
        {Qt::Key_Escape, nullptr, "oldx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.end)) + " " + (c.handed ? c.handed : "-"));
        FieldView f(QStringLiteral("old"));
        f.type(QStringLiteral("new"));
        f.key(c.end);
        if (c.handed)
            f.field->setProperty("text", QString::fromUtf8(c.handed));
        // Checked before the key is sent: if ending the edit had moved the focus away, x would go
        // to another item and the text below would fail for a less obvious reason.
        ASSERT_TRUE(f.editor->hasActiveFocus());
        f.key(Qt::Key_X);
        EXPECT_EQ(f.shownText().toStdString(), c.typedOn);
    }
}

TEST(InPlaceText, PromptShowsOnlyForAnEmptyText)
{
    // The third case has neither text nor prompt, and then the placeholder item itself is hidden
    // and not just blank.
    const struct {
        const char* text;
        const char* prompt;
        bool shown;
    } cases[] = {{"", "What the call was for", true}, {"x", "What the call was for", false}, {"", "", false}};
    for (const auto& c : cases) {
        FieldView f(QString::fromUtf8(c.text), QString::fromUtf8(c.prompt));
        QQuickItem* placeholder = f.view.find(QStringLiteral("placeholder"));
        EXPECT_EQ(placeholder->isVisible(), c.shown) << c.text << "|" << c.prompt;
        EXPECT_EQ(placeholder->property("color").value<QColor>(), QColor("#6B7079"));
    }
}

// ---- the page ----

TEST(CallPageView, ReadyPageShowsItsBlocksAndNotesAsTyped)
{
    // Declared before the page so that the fake clock is in place while the page is built and
    // outlasts it: locals are destroyed in reverse order. The other page and drawer tests keep the
    // same order.
    ScopedFakeTime time;
    PageView v;
    ASSERT_TRUE(v.load(readyPage()));
    QQuickItem* root = v.host;

    for (const char* text : {"Home", "Pricing with Client Co", "Ann Lee, Client Co", "Mar 2, 9:00 – 9:40", "Call type", "Goal",
                             "Resume call", "Not shared with your team", "Share with team", "Was this a customer call?",
                             "The meeting was marked Other, but the call reads like a customer call.", "Customer call",
                             "Other", "Open in Veltrana ›", "Copy share link",
                             "Only your side of this call was recorded, so these notes come from what you said.",
                             "In short", "Learnings", "Missed thread", "Ask next time", "Budget sits with finance.",
                             "Other insights", "Product feedback", "Bug", "Question", "The call", "The coach on this call",
                             "Timeline", "Next steps", "Delete call…",
                             "Until you answer, nothing from this call is added to what Veltrana knows about your customers or your product."})
        EXPECT_TRUE(shown(findText(root, QString::fromUtf8(text)))) << text;
    // A summary hides the strongest evidence; the banner comes first.
    EXPECT_EQ(findText(root, QStringLiteral("Strongest evidence")), nullptr);
    EXPECT_EQ(findText(root, QStringLiteral("Exports take a day.")), nullptr);
    QQuickItem* banner = v.find(QStringLiteral("oneSided"));
    QQuickItem* headline = v.find(QStringLiteral("headline"));
    EXPECT_LT(banner->mapToScene({0, 0}).y(), headline->mapToScene({0, 0}).y());
    // The summary's markup stands as typed, in an editable field.
    const auto fields = findAll(headline, QStringLiteral("editor"));
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(textOf(fields[0]), QStringLiteral("They want a pilot before the <b>renewal</b>."));
    EXPECT_EQ(fields[0]->property("textFormat").toInt(), 0 /* PlainText */);
    // Key findings have the header row above them, the others are quiet without one.
    const auto findings = ordered(root, QStringLiteral("finding"));
    ASSERT_EQ(findings.size(), 3);
    const auto headings = ordered(root, QStringLiteral("headings"));
    ASSERT_EQ(headings.size(), 1);
    EXPECT_LT(headings[0]->mapToScene({0, 0}).y(), findings[0]->mapToScene({0, 0}).y());
    QQuickItem* otherLabel = findText(root, QStringLiteral("Other insights"));
    EXPECT_GT(otherLabel->mapToScene({0, 0}).y(), findings[1]->mapToScene({0, 0}).y());
    EXPECT_LT(otherLabel->mapToScene({0, 0}).y(), findings[2]->mapToScene({0, 0}).y());
    // A finding without an insight id is plain text, the others edit in place.
    EXPECT_TRUE(findAll(findings[0], QStringLiteral("inPlace")).value(0)->isVisible());
    EXPECT_FALSE(findAll(findings[1], QStringLiteral("inPlace")).value(0)->isVisible());

    // Feedback labels: "Bug" in red, "Ask" in sky, an unknown type ("Bug" written so) "Ask" in steel.
    const auto labels = ordered(root, QStringLiteral("typeLabel"));
    ASSERT_EQ(labels.size(), 4);
    const QColor expected[] = {Palette::red(), Palette::sky(), Palette::steel(), Palette::steel()};
    const char* names[] = {"Bug", "Ask", "Question", "Ask"};
    const QImage image = v.view.render();
    save(image, QStringLiteral("call-page-ready.png"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(textOf(labels[i]), QString::fromUtf8(names[i]));
        EXPECT_EQ(labels[i]->property("color").value<QColor>(), expected[i]) << i;
        // The label's pixels carry its colour.
        const QRectF r = labels[i]->mapRectToScene(QRectF(0, 0, labels[i]->property("contentWidth").toReal(), labels[i]->height()));
        bool found = false;
        // Looks for one pixel within 40 of the expected colour and stops at the first. The edges
        // of letters are blended with the background, so asking for an exact match, or for more of
        // the label to match, would fail on text that is drawn correctly.
        for (int x = int(r.left()); x < int(r.right()) && !found; ++x)
            for (int y = int(r.top()); y < int(r.bottom()) && !found; ++y)
                found = near(image.pixelColor(x, y), expected[i], 40);
        EXPECT_TRUE(found) << names[i];
    }

    // Steps: one paragraph with the unconfirmed note; quotes with the minute.
    const auto steps = ordered(root, QStringLiteral("stepText"));
    ASSERT_EQ(steps.size(), 2);
    // `plain` holds the words as the reader sees them, while `text` holds the styled markup behind
    // them. Wording is compared through `plain`, and `text` is looked at where the escaping itself
    // is the point.
    EXPECT_EQ(steps[0]->property("plain").toString(), QStringLiteral("Send the pilot plan"));
    EXPECT_EQ(steps[1]->property("plain").toString(), QStringLiteral("Check the budget  Not confirmed."));
    const auto quotes = ordered(root, QStringLiteral("quote"));
    ASSERT_EQ(quotes.size(), 3);
    EXPECT_EQ(quotes[0]->property("plain").toString(), QStringLiteral("“We lose hours on exports”  min 0"));
    EXPECT_TRUE(textOf(quotes[0]).contains(QStringLiteral("&nbsp;min 0")));
    // Markup in a quote is escaped into the styled run, so it shows as typed.
    EXPECT_EQ(quotes[2]->property("plain").toString(), QStringLiteral("“A pilot <i>would</i> help &amp; https://x.test”  min 2"));
    EXPECT_TRUE(textOf(quotes[2]).contains(QStringLiteral("&lt;i&gt;would&lt;/i&gt; help &amp;amp; https://x.test")));

    // A screen reader finds the page's headings, those of the notes' lists too.
    QAccessible::setActive(true);
    v.view.render();
    const auto tree = lumaret::testing::accessibleNames(v.view.window());
    for (const char* heading : {"Pricing with Client Co", "Not shared with your team", "Was this a customer call?", "In short",
                                "Learnings", "Missed thread", "Ask next time", "Other insights", "Product feedback",
                                "The call", "Timeline", "Next steps"})
        EXPECT_TRUE(tree.headings.contains(QString::fromUtf8(heading)))
            << heading << " in " << tree.headings.join(QStringLiteral(" | ")).toStdString();

    // Checked at the end so that QML warnings raised by loading, by rendering or by the
    // accessibility pass above all count.
    EXPECT_TRUE(v.view.warnings().isEmpty()) << v.view.warnings().join('\n').toStdString();
}

// A call with ten thousand entries in each list builds the rows in view, not all of them, so its
// page shows at once; the scroll bar's handle dragged to its end and the wheel turned there show
// the last rows and the delete link, the rows edge to edge.
TEST(CallPageView, HugeListsBuildOnlyTheRowsInView)
{
    ScopedFakeTime time;
    const int count = 10000;
    QVariantList findings, feedback, chapters, steps;
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        // Even findings are key ones and odd ones aren't, so the rows under "Learnings" go 0, 2, 4
        // and so on. That is why the second row is expected to show "Quote 2".
        findings << finding("i" + n, "Quote " + n, "Meaning " + n, QVariant(), i % 2 == 0, QVariant());
        feedback << QVariantMap{{"id", "f" + n}, {"type", "bug"}, {"text", "Feedback " + n}, {"minute", QVariant()}};
        chapters << QVariantMap{{"id", "c" + n}, {"title", "Chapter " + n}, {"at", double(i)}};
        steps << QVariantMap{{"id", "s" + n}, {"owner", "You"}, {"text", "Step " + n}, {"confirmed", true}, {"minute", QVariant()}};
    }
    QVariantMap notes = fullNotes();
    notes["findings"] = findings;
    notes["feedback"] = feedback;
    notes["chapters"] = chapters;
    notes["nextSteps"] = steps;
    QVariantMap page = readyPage();
    page["notes"] = notes;

    PageView v;
    ASSERT_TRUE(v.load(page, true, {700, 900}));
    save(v.view.render(), QStringLiteral("call-page-huge-lists.png"));
    QQuickItem* list = v.host;
    // The rows on screen, by what they show.
    const auto inView = [&](const char* name) {
        // A row counts if some part of it lies in the list's visible area. In a list 900 high, a
        // row 30 high at -10 counts, and one at -30 or at 900 doesn't. Positions are mapped to the
        // list itself, so they already take the scrolling into account.
        QList<QQuickItem*> rows;
        for (QQuickItem* row : ordered(list, QString::fromUtf8(name))) {
            const qreal y = row->mapToItem(list, QPointF(0, 0)).y();
            if (row->isVisible() && y + row->height() > 0 && y < list->height())
                rows << row;
        }
        return rows;
    };
    const auto quoteOf = [](QQuickItem* row) { return findAll(row, QStringLiteral("quote")).value(0)->property("plain").toString(); };
    const auto keyRows = ordered(list, QStringLiteral("finding"));
    ASSERT_GE(keyRows.size(), 2);
    EXPECT_EQ(quoteOf(keyRows.at(0)), QStringLiteral("“Quote 0”"));
    EXPECT_EQ(quoteOf(keyRows.at(1)), QStringLiteral("“Quote 2”"));
    // The four lists hold 40 000 entries between them, so 80 is a generous ceiling for a view of
    // 900 pixels. It leaves room for rows built slightly ahead but not for a list that builds them
    // all.
    EXPECT_LT(findAll(list, QStringLiteral("listRow")).size(), 80) << "rows built beyond the view";
    // These rows stand below the findings, thousands of rows outside the view, so none of them may
    // have been built yet.
    for (const char* name : {"feedbackRow", "highlight", "stepRow"})
        EXPECT_TRUE(findAll(list, QString::fromUtf8(name)).isEmpty()) << name;

    // The handle dragged down to the end of its track.
    QQuickItem* bar = v.find(QStringLiteral("scrollBar"));
    ASSERT_TRUE(bar && bar->isVisible());
    dragHandle(v.view.window(), bar, 1000, 6, [&] { v.view.render(); });
    // Turned further down there, the wheel finds the end and stays at it.
    FrameWatch frames(v.view.window());
    turnWheel(v.view.window(), QPointF(350, 450), -4, 100);
    // Row positions are read next, so the scrolling has to have come to rest. If it doesn't, the
    // test ends here instead of measuring rows that are still moving.
    ASSERT_TRUE(frames.settle());
    save(v.view.render(), QStringLiteral("call-page-huge-lists-end.png"));
    const auto stepRows = inView("stepText");
    ASSERT_FALSE(stepRows.isEmpty());
    EXPECT_EQ(stepRows.back()->property("plain").toString(), QStringLiteral("Step 9999"));
    EXPECT_TRUE(inView("finding").isEmpty());
    EXPECT_LT(findAll(list, QStringLiteral("listRow")).size(), 80) << "rows built beyond the view";
    QQuickItem* deleteLink = v.find(QStringLiteral("deleteLink"));
    ASSERT_TRUE(deleteLink);
    const qreal linkY = deleteLink->mapToItem(list, QPointF(0, 0)).y();
    EXPECT_GT(linkY, 0);
    // The link must lie wholly in view. The one pixel on top allows for fractional positions at
    // the lower edge.
    EXPECT_LT(linkY + deleteLink->height(), list->height() + 1);
    // Consecutive rows touch: none overlaps another, none leaves a gap.
    const auto rows = inView("stepRow");
    // The top of each row has to meet the bottom of the row before it, within half a pixel. `rows`
    // comes from ordered(), so neighbours in the list are neighbours on screen.
    for (qsizetype i = 1; i < rows.size(); ++i)
        EXPECT_NEAR(rows[i]->mapToScene({0, 0}).y(), rows[i - 1]->mapToScene({0, 0}).y() + rows[i - 1]->height(), 0.5) << i;
    EXPECT_TRUE(v.view.warnings().isEmpty()) << v.view.warnings().join('\n').toStdString();
}

// The page comes again with one finding's meaning edited (the edit saved and read back): the list
// stays where the reader is, the rows on screen are the same rows in the same places, and the
// edited one shows the new meaning.
TEST(CallPageView, AnEditReadBackKeepsThePageWhereItIs)
{
    ScopedFakeTime time;
    QVariantList findings;
    for (int i = 0; i < 200; ++i) {
        const QString n = QString::number(i);
        findings << finding("i" + n, "Quote " + n, "Meaning " + n, QVariant(), true, QVariant());
    }
    QVariantMap notes = fullNotes();
    notes["findings"] = findings;
    QVariantMap page = readyPage();
    page["notes"] = notes;
    PageView v;
    ASSERT_TRUE(v.load(page, true, {700, 700}));
    FrameWatch frames(v.view.window());
    turnWheel(v.view.window(), QPointF(370, 440), -15, 60);
    ASSERT_TRUE(frames.settle());
    v.view.render();
    const double scrolled = v.host->property("contentY").toDouble();
    // The findings on screen, each with the meaning it shows.
    const auto onScreen = [&] {
        // Unlike inView in the test above, this takes rows that lie wholly inside the view. Each
        // is kept as its item and the meaning it shows: the item tells whether the same row is
        // still in use after the change, the text whether it shows the new value.
        std::vector<std::pair<QQuickItem*, QString>> rows;
        for (QQuickItem* row : ordered(v.host, QStringLiteral("finding"))) {
            const qreal y = row->mapToItem(v.host, QPointF(0, 0)).y();
            if (y >= 0 && y + row->height() <= v.host->height())
                rows.emplace_back(row, findAll(row, QStringLiteral("editor")).value(0)->property("text").toString());
        }
        return rows;
    };
    const auto before = onScreen();
    ASSERT_GE(before.size(), 3u) << "the wheel did not reach the findings";
    // The second row on screen is edited, and with at least three of them there is an unedited one
    // on either side to compare.
    const QString edited = before[1].second;
    ASSERT_TRUE(edited.startsWith(QStringLiteral("Meaning ")));
    std::vector<qreal> tops;
    // The tops are saved as numbers, because the same items are expected to live on and would
    // report their new places when asked later.
    for (const auto& [row, meaning] : before)
        tops.push_back(row->mapToScene(QPointF(0, 0)).y());

    // "Meaning " is eight characters long, so mid(8) leaves the number: "Meaning 12" gives 12.
    // That number is also the index in `findings`, since the texts were numbered by index.
    QVariantMap changed = findings[edited.mid(8).toInt()].toMap();
    changed["meaning"] = QStringLiteral("Edited in place");
    // Variant lists and maps are values, so `changed` is a copy. It has to be written back at each
    // level, into the findings, the notes and then the page, or the page would receive the old
    // meaning.
    findings[edited.mid(8).toInt()] = changed;
    notes["findings"] = findings;
    page["notes"] = notes;
    v.set(page);
    // Compared exactly on purpose: a list that wasn't moved gives back the same number, and even a
    // small shift means the reader's place has changed.
    EXPECT_EQ(v.host->property("contentY").toDouble(), scrolled) << "the page moved";
    const auto after = onScreen();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].first, before[i].first) << "row " << i << " was built again";
        EXPECT_EQ(after[i].first->mapToScene(QPointF(0, 0)).y(), tops[i]) << "row " << i << " moved";
        EXPECT_EQ(after[i].second, i == 1 ? QStringLiteral("Edited in place") : before[i].second) << i;
    }
}

TEST(CallPageView, TimeLinksNeedADrawerAndATranscript)
{
    ScopedFakeTime time;
    // A link needs a drawer to open and lines to show. The last two cases take away one of these
    // each, and then the quote, the timeline row and the click all have to stay without effect.
    const struct {
        bool drawer;
        bool lines;
        bool links;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const auto& c : cases) {
        PageView v;
        QVariantMap page = readyPage();
        if (!c.lines)
            page["transcript"] = QVariantList();
        ASSERT_TRUE(v.load(page, c.drawer));
        const auto quotes = ordered(v.host, QStringLiteral("quote"));
        const auto rows = ordered(v.host, QStringLiteral("highlight"));
        ASSERT_EQ(rows.size(), 2);
        // The first quote has `at`; the second has none and never links.
        v.view.hover(quotes[1]);
        EXPECT_FALSE(ViewHarness::tooltip(quotes[1])->property("visible").toBool());
        v.view.hover(quotes[0]);
        // The tip comes up once the pointer has rested, so a test that expects it to be visible
        // calls rest() after hover(). Its text can be read without that, as the tests of the
        // buttons do.
        v.view.rest();
        EXPECT_EQ(ViewHarness::tooltip(quotes[0])->property("visible").toBool(), c.links);
        if (c.links) {
            EXPECT_EQ(ViewHarness::tooltip(quotes[0])->property("text").toString(), QStringLiteral("Open the transcript here"));
        }
        // A timeline row lights up only when it links.
        QQuickItem* row = rows[1]->parentItem();
        v.view.hover(row);
        EXPECT_EQ(rows[1]->property("color").value<QColor>() == QColor("#24272D"), c.links);
        v.view.click(row);
        EXPECT_EQ(v.transcript.open(), c.links);
        if (c.links) {
            EXPECT_DOUBLE_EQ(v.transcript.focus().toDouble(), 61.0);
            // Closed again so that the next click has to open the drawer by itself. The quote then
            // brings its own time, 14, in place of the row's 61.
            v.transcript.setOpen(false);
            v.view.click(quotes[0]);
            EXPECT_TRUE(v.transcript.open());
            EXPECT_DOUBLE_EQ(v.transcript.focus().toDouble(), 14.0);
        }
    }
}

TEST(CallPageView, EveryCommitIsOneNoteEditField)
{
    ScopedFakeTime time;
    PageView v;
    QVariantMap page = readyPage();
    // With an empty goal of its own, the page offers the one read from the call. A goal that is
    // set hides it, which StatesAndConditionsLeaveBlocksOut checks.
    page["goal"] = "";
    page["goalFromCall"] = "Learn the export pain";
    ASSERT_TRUE(v.load(page));
    EXPECT_TRUE(shown(findText(v.host, QStringLiteral("Read from the call"))));

    // Puts the text in as an edit in progress and ends it by moving the focus to the page, which
    // commits it. `index` picks among the editors in the block. The assertion leaves this lambda
    // and not the test, so a missing editor also shows up later as a gap in the list of edits.
    auto commitIn = [&](QQuickItem* scope, int index, const QString& value) {
        const auto editors = findAll(scope, QStringLiteral("editor"));
        ASSERT_GT(editors.size(), index);
        editors[index]->forceActiveFocus();
        editors[index]->setProperty("text", value);
        v.page->forceActiveFocus(); // a click on the background
        QCoreApplication::processEvents();
    };
    commitIn(v.find(QStringLiteral("goal")), 0, QStringLiteral("New goal"));
    commitIn(v.find(QStringLiteral("callType")), 0, QStringLiteral("Demo"));
    commitIn(v.find(QStringLiteral("headline")), 0, QStringLiteral("Short"));
    commitIn(v.find(QStringLiteral("missed")), 0, QStringLiteral("Missed"));
    commitIn(v.find(QStringLiteral("askNext")), 0, QStringLiteral("Ask this"));
    const auto findings = ordered(v.host, QStringLiteral("finding"));
    ASSERT_EQ(findings.size(), 3);
    // The second finding is passed over because it has no insight id and so nothing to edit. The
    // edits of the other two come back under their ids, i1 and i3.
    commitIn(findings[0], 0, QStringLiteral("Means this"));
    commitIn(findings[2], 0, QStringLiteral("Quietly this"));

    // A click on the page's empty background ends an edit in place and commits it.
    {
        const auto editors = findAll(v.find(QStringLiteral("goal")), QStringLiteral("editor"));
        editors[0]->forceActiveFocus();
        editors[0]->setProperty("text", QStringLiteral("Clicked away"));
        // A real click this time, near the top right of the page where no control stands, while
        // commitIn moves the focus by a call. Both ways have to end the edit and commit it.
        QTest::mouseClick(&v.view.window(), Qt::LeftButton, Qt::NoModifier,
                          v.page->mapToScene(QPointF(v.page->width() - 40, 10)).toPoint());
        QCoreApplication::processEvents();
        EXPECT_FALSE(editors[0]->hasActiveFocus());
    }

    const QVariantList edits = v.edits();
    // One map with one field for each commit, in the order made. The names sent out differ from
    // those the page reads: `missed` goes back as biggestMissedThread, the question in `askNext`
    // as nextCallQuestion, and a meaning as an entry under interpretations keyed by its insight
    // id.
    const QVariantList expected{
        QVariantMap{{"goal", "New goal"}},
        QVariantMap{{"callType", "Demo"}},
        QVariantMap{{"summary", "Short"}},
        QVariantMap{{"biggestMissedThread", "Missed"}},
        QVariantMap{{"nextCallQuestion", "Ask this"}},
        QVariantMap{{"interpretations", QVariantMap{{"i1", "Means this"}}}},
        QVariantMap{{"interpretations", QVariantMap{{"i3", "Quietly this"}}}},
        QVariantMap{{"goal", "Clicked away"}},
    };
    EXPECT_EQ(edits, expected);

    // Without a summary the strongest evidence takes its place and commits as such.
    QVariantMap notes = fullNotes();
    // An invalid value rather than an empty string: this page has no summary at all, so the
    // headline block turns to the strongest evidence.
    notes["summary"] = QVariant();
    page["notes"] = notes;
    v.set(page);
    EXPECT_TRUE(shown(findText(v.host, QStringLiteral("Strongest evidence"))));
    commitIn(v.find(QStringLiteral("headline")), 0, QStringLiteral("Strong"));
    // The eight edits from before are still in the list, so only the last one is looked at. It has
    // to name strongestEvidence, although it was typed in the same block as the summary.
    EXPECT_EQ(v.edits().last(), QVariant(QVariantMap{{"strongestEvidence", "Strong"}}));
}

// Tab reaches every note text the user may edit, in reading order, each ringed while Tab put the
// focus there (never after a click) and its caret after its text; what is typed there and Return
// commit it, and Tab passes on without typing a tab.
TEST(CallPageView, TabReachesTheNoteTextsInReadingOrder)
{
    ScopedFakeTime time;
    PageView v;
    ASSERT_TRUE(v.load(readyPage()));
    QQuickWindow& window = v.view.window();
    // The note text holding the focus, named by the block it stands in.
    const auto focusedNote = [&]() -> QQuickItem* {
        // Gives the field around the focused editor, or null while the focus is on something else
        // such as a link or a button. The loop below passes over those stops.
        QQuickItem* item = window.activeFocusItem();
        return item && item->objectName() == "editor" ? item->parentItem() : nullptr;
    };
    const auto blockOf = [&](QQuickItem* note) {
        // Climbs from the note to the nearest ancestor with one of these names. Findings share a
        // name, so their text is added: "finding:Open to trying". A null note gives "?", which
        // lets the search below run while the focus is on a button.
        for (QQuickItem* item = note; item; item = item->parentItem())
            for (const char* block : {"callType", "goal", "headline", "missed", "askNext", "finding"})
                if (item->objectName() == QLatin1String(block))
                    return item->objectName() + (item->objectName() == "finding" ? ":" + textOf(findAll(item, "editor").value(0)) : QString());
        return QStringLiteral("?");
    };
    v.page->forceActiveFocus();
    QStringList reached;
    // The walk ends when a block turns up a second time, which means Tab has gone round the whole
    // page. Sixty is a limit for a focus that gets stuck, so that a failure doesn't hang the test.
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(&window, Qt::Key_Tab);
        QCoreApplication::processEvents();
        if (QQuickItem* note = focusedNote()) {
            if (reached.contains(blockOf(note)))
                break;
            reached << blockOf(note);
            v.view.render();
            EXPECT_TRUE(shown(findItem(note, "focusRing"))) << reached.back().toStdString();
            EXPECT_FALSE(textOf(window.activeFocusItem()).contains(QLatin1Char('\t')));
            // The caret's position equals the length of the text when it stands after the last
            // character.
            EXPECT_EQ(window.activeFocusItem()->property("cursorPosition").toInt(),
                      window.activeFocusItem()->property("length").toInt()) << reached.back().toStdString();
        }
    }
    // Two findings and not three: the middle one has no insight id, so it has no editor for Tab to
    // stop at.
    EXPECT_EQ(reached, (QStringList{"callType", "goal", "headline", "missed", "askNext", "finding:Exports are the pain",
                                    "finding:Open to trying"}));

    // Tab to the summary, a new one typed, Return.
    v.page->forceActiveFocus();
    for (int i = 0; i < 60 && blockOf(focusedNote()) != "headline"; ++i)
        QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_EQ(blockOf(focusedNote()), "headline");
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    for (const char c : {'S', 'h', 'o', 'r', 't'})
        QTest::keyClick(&window, c);
    QTest::keyClick(&window, Qt::Key_Return);
    // Exactly one edit, although Tab has been through all seven fields before. Entering and
    // leaving a field without a change commits nothing.
    EXPECT_EQ(v.edits(), (QVariantList{QVariantMap{{"summary", "Short"}}}));

    // A click puts the caret in a note text with no ring.
    v.page->forceActiveFocus();
    QQuickItem* missed = findAll(v.find(QStringLiteral("missed")), QStringLiteral("editor")).value(0);
    v.view.click(missed);
    ASSERT_TRUE(missed->hasActiveFocus());
    v.view.render();
    EXPECT_FALSE(shown(findItem(missed->parentItem(), "focusRing")));
    // The text shows it holds the keyboard all the same.
    EXPECT_TRUE(shown(findItem(missed->parentItem(), "fieldFrame")));
}

// Return and Escape end an edit in a note text and leave the keyboard there, ringed: the next Tab
// goes on from it, down the page, rather than from the page's first control.
TEST(CallPageView, ReturnAndEscapeLeaveTheKeyboardOnTheNoteText)
{
    ScopedFakeTime time;
    PageView v;
    ASSERT_TRUE(v.load(readyPage()));
    QQuickWindow& window = v.view.window();
    QQuickItem* headline = findAll(v.find(QStringLiteral("headline")), QStringLiteral("editor")).value(0);
    ASSERT_TRUE(headline);
    // Both keys run on one page. The Return in the first round commits, but nothing hands the new
    // text back, so the second round starts from the same summary as the first.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        v.page->forceActiveFocus();
        for (int i = 0; i < 60 && window.activeFocusItem() != headline; ++i)
            QTest::keyClick(&window, Qt::Key_Tab);
        ASSERT_EQ(window.activeFocusItem(), headline);
        for (const char c : {'N', 'e', 'w'})
            QTest::keyClick(&window, c);
        QTest::keyClick(&window, key);
        QCoreApplication::processEvents();
        EXPECT_EQ(window.activeFocusItem(), headline);
        v.view.render();
        EXPECT_TRUE(shown(findItem(headline->parentItem(), "focusRing")));
        // Taken before Tab is pressed. Starting over at the page's first control would land above
        // this height, so a lower item shows that the focus went on from the note.
        const qreal from = headline->mapToScene(QPointF(0, 0)).y();
        QTest::keyClick(&window, Qt::Key_Tab);
        QCoreApplication::processEvents();
        ASSERT_TRUE(window.activeFocusItem());
        EXPECT_GT(window.activeFocusItem()->mapToScene(QPointF(0, 0)).y(), from);
    }
    EXPECT_EQ(v.edits().size(), 1) << "Return commits, Escape drops";
}

// A note text longer than the page, reached by Tab, shows whole as it takes the focus and the page
// lays out anew around it: the caret, after the whole text, stays in view, and follows what the
// keys do.
TEST(CallPageView, TabIntoALongNoteTextKeepsItsCaretInView)
{
    ScopedFakeTime time;
    PageView v;
    QVariantMap page = readyPage();
    QStringList words;
    // Adds numbered words until the text reaches 5000 characters. In a view 500 high the field is
    // then taller than the page, which is checked further down, since a shorter text would fit and
    // prove nothing about scrolling.
    while (words.join(' ').size() < 5000)
        words << QStringLiteral("word%1").arg(words.size());
    page["goal"] = words.join(' ');
    ASSERT_TRUE(v.load(page, true, {700, 500}));
    QQuickWindow& window = v.view.window();
    QQuickItem* goal = findAll(v.find(QStringLiteral("goal")), QStringLiteral("editor")).value(0);
    ASSERT_TRUE(goal);
    // Maps the caret from the editor to the visible area of the list and asks for the whole of it
    // to be inside, top and bottom.
    const auto caretShown = [&] {
        const QRectF caret = goal->mapRectToItem(v.host, goal->property("cursorRectangle").toRectF());
        return caret.top() >= 0 && caret.bottom() <= v.host->height();
    };
    v.page->forceActiveFocus();
    for (int i = 0; i < 60 && window.activeFocusItem() != goal; ++i)
        QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_EQ(window.activeFocusItem(), goal);
    ASSERT_GT(goal->height(), v.host->height());
    // The field grows and the page scrolls over several passes, so the condition is polled while
    // events run. qWaitFor returns as soon as it holds and gives false after its time limit.
    EXPECT_TRUE(QTest::qWaitFor(caretShown)) << "after Tab";
    QTest::keyClick(&window, Qt::Key_X);
    // The x has to land after the last word, which also shows that Tab put the caret at the end
    // and not at the start, where a newly filled editor has it.
    EXPECT_EQ(goal->property("text").toString().toStdString(), (words.join(' ') + QLatin1Char('x')).toStdString());
    EXPECT_TRUE(QTest::qWaitFor(caretShown)) << "after typing";
    QTest::keyClick(&window, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor(caretShown)) << "at the end";
    QTest::keyClick(&window, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor(caretShown)) << "back at the start";
}

TEST(CallPageView, StatesAndConditionsLeaveBlocksOut)
{
    ScopedFakeTime time;
    {
        PageView v;
        QVariantMap page = basePage();
        // Here the state text is a fixed sentence, and `reason` stays empty. In the "none" state
        // below it is `reason` that is shown, word for word.
        page["state"] = "analyzing";
        page["canDelete"] = true;
        page["shared"] = true;
        // An empty call type counts as none, as the invalid one does. With no goal and no editing
        // either, the whole grid goes away rather than leaving a label without a value.
        page["callType"] = "";
        ASSERT_TRUE(v.load(page, true, {700, 420}));
        EXPECT_TRUE(shown(findText(v.host, QStringLiteral("Analyzing the call… The notes are usually ready within a minute or two."))));
        EXPECT_TRUE(shown(findText(v.host, QStringLiteral("Shared with your team."))));
        EXPECT_FALSE(v.find(QStringLiteral("grid"))->isVisible()) << "no call type, no goal, not editable";
        EXPECT_FALSE(v.find(QStringLiteral("resumeRow"))->isVisible());
        EXPECT_FALSE(v.find(QStringLiteral("boardRow"))->isVisible());
        EXPECT_TRUE(v.find(QStringLiteral("deleteLink"))->isVisible());
        save(v.view.render(), QStringLiteral("call-page-analyzing.png"));
    }
    {
        PageView v;
        QVariantMap page = basePage();
        page["state"] = "none";
        page["reason"] = "No notes: the call wasn’t transcribed (transcription failed for 3 min of it).";
        page["editable"] = true;
        page["canResume"] = true;
        page["canDelete"] = true;
        // The share card depends on `shared` and the button in it on canShare, so this page shows
        // the card without the button.
        page["shared"] = false;
        ASSERT_TRUE(v.load(page, true, {700, 560}));
        EXPECT_TRUE(shown(findText(v.host, page["reason"].toString())));
        // Editable without a goal: an empty goal field with its prompt; no call-type row.
        EXPECT_TRUE(v.find(QStringLiteral("grid"))->isVisible());
        EXPECT_FALSE(v.find(QStringLiteral("callType"))->isVisible());
        EXPECT_TRUE(shown(findAll(v.find(QStringLiteral("goal")), QStringLiteral("placeholder")).value(0)));
        EXPECT_FALSE(shown(findText(v.host, QStringLiteral("Share with team")))) << "no share action, no button";
        EXPECT_TRUE(shown(v.find(QStringLiteral("shareCard"))));
        save(v.view.render(), QStringLiteral("call-page-failed.png"));
    }
    {
        PageView v;
        QVariantMap page = readyPage();
        page["boardURL"] = QVariant();
        // The page is ready and has notes, but they are marked empty. The notes column stays
        // hidden and one sentence takes its place. The sections left out of this map are simply
        // absent.
        QVariantMap notes{{"oneSided", true}, {"isEmpty", true}, {"findings", QVariantList()}};
        page["notes"] = notes;
        page["goal"] = "Set goal";
        page["goalFromCall"] = "From the call";
        ASSERT_TRUE(v.load(page));
        EXPECT_FALSE(v.find(QStringLiteral("boardRow"))->isVisible()) << "no board address, no links";
        EXPECT_TRUE(shown(findText(v.host, QStringLiteral("Nothing stood out in this call."))));
        EXPECT_FALSE(v.find(QStringLiteral("notes"))->isVisible());
        EXPECT_FALSE(v.find(QStringLiteral("goalFromCall"))->isVisible()) << "a set goal shows alone";
    }
    {
        PageView v;
        QVariantMap page = basePage(); // loading: the state area is empty
        ASSERT_TRUE(v.load(page));
        EXPECT_FALSE(v.find(QStringLiteral("stateText"))->isVisible());
        EXPECT_FALSE(v.find(QStringLiteral("boardRow"))->isVisible());
        EXPECT_FALSE(v.find(QStringLiteral("notes"))->isVisible());
        EXPECT_FALSE(v.find(QStringLiteral("deleteLink"))->isVisible());
    }
}

TEST(CallPageView, ControlsRunTheirActions)
{
    ScopedFakeTime time;
    RecordingClipboard clipboard;
    // Swaps the shared clipboard for one that records what is written, so the test can see that a
    // failed link writes nothing. The previous one is kept to be put back at the end.
    Clipboard* previous = Clipboard::setShared(&clipboard);
    PageView v;
    ASSERT_TRUE(v.load(readyPage()));
    CallPageActions* actions = v.actions();
    ASSERT_NE(actions, nullptr);
    bool linkOk = false;
    // The handler waits a second on the fake clock, which stands still until advance(1.0). The
    // busy state can be checked right after the click for that reason. A result of nullopt means
    // that no link could be made.
    actions->onShareLink = [&]() -> QCoro::Task<std::optional<QUrl>> {
        co_await background::Delay{1.0};
        co_return linkOk ? std::optional<QUrl>(QUrl("https://app.test/s/1")) : std::nullopt;
    };
    actions->onAnswerType = [](bool) -> QCoro::Task<bool> {
        co_await background::Delay{1.0};
        co_return false;
    };
    // The string handed back is an error to show beside the button, so a returned value means the
    // sharing failed. onAnswerType reports the same with false, and there the page words the
    // message itself.
    actions->onShare = []() -> QCoro::Task<std::optional<QString>> {
        co_await background::Delay{1.0};
        co_return QString("Couldn’t share this call. Try again.");
    };
    int resumes = 0;
    // Has no wait in it, unlike the others, so its error is on the page right after the click and
    // the clock needn't move.
    actions->onResume = [&]() -> QCoro::Task<std::optional<QString>> {
        ++resumes;
        co_return QString("Couldn’t resume.");
    };

    // Public link: "Copying…", then the outcome for 2 s, the clipboard untouched on failure.
    QQuickItem* shareLink = v.find(QStringLiteral("shareLinkButton"));
    v.view.hover(shareLink);
    EXPECT_EQ(ViewHarness::tooltip(shareLink)->property("text").toString(),
              QStringLiteral("Copy a public link to this call’s notes and insights; the transcript isn’t included"));
    v.view.click(shareLink);
    EXPECT_EQ(textOf(shareLink), QStringLiteral("Copying…"));
    EXPECT_EQ(shareLink->property("color").value<QColor>(), Palette::steel());
    time->advance(1.0);
    EXPECT_EQ(textOf(shareLink), QStringLiteral("Couldn’t make a link"));
    EXPECT_TRUE(clipboard.written.isEmpty());
    // The outcome replaces the button's own words for two seconds, after which the button has its
    // first text and colour again.
    time->advance(2.0);
    EXPECT_EQ(textOf(shareLink), QStringLiteral("Copy share link"));
    EXPECT_EQ(shareLink->property("color").value<QColor>(), Palette::sky());

    // Answering: both disabled, the busy one lit at full opacity, the other dimmed.
    QQuickItem* customer = v.find(QStringLiteral("answerCustomer"));
    QQuickItem* other = v.find(QStringLiteral("answerOther"));
    v.view.click(other);
    EXPECT_FALSE(customer->isEnabled());
    EXPECT_FALSE(other->isEnabled());
    // The background and the label of a button are separate items. The answer being saved keeps
    // full opacity on a lighter fill, while the other one has its label at half, so the two are
    // checked apart.
    auto fillOf = [](QQuickItem* b) { return findAll(b, QStringLiteral("fill")).value(0)->property("color").value<QColor>(); };
    auto labelOpacity = [](QQuickItem* b) { return findAll(b, QStringLiteral("label")).value(0)->opacity(); };
    EXPECT_EQ(fillOf(other), QColor("#34383F"));
    EXPECT_DOUBLE_EQ(labelOpacity(other), 1.0);
    EXPECT_EQ(fillOf(customer), QColor("#2C3036"));
    EXPECT_DOUBLE_EQ(labelOpacity(customer), 0.5);
    time->advance(1.0);
    EXPECT_TRUE(customer->isEnabled());
    EXPECT_TRUE(shown(findText(v.host, QStringLiteral("Couldn’t save your answer. Try again."))));

    // Team share: "Sharing…", then the returned error beside the button.
    QQuickItem* share = v.find(QStringLiteral("shareButton"));
    v.view.click(share);
    EXPECT_EQ(textOf(share), QStringLiteral("Sharing…"));
    EXPECT_FALSE(share->isEnabled());
    time->advance(1.0);
    EXPECT_EQ(textOf(share), QStringLiteral("Share with team"));
    EXPECT_TRUE(shown(findText(v.host, QStringLiteral("Couldn’t share this call. Try again."))));

    // Resume without edited notes runs at once and shows its error.
    v.view.click(v.find(QStringLiteral("resumeButton")));
    EXPECT_EQ(resumes, 1);
    EXPECT_TRUE(shown(findText(v.host, QStringLiteral("Couldn’t resume."))));

    // Back, board, delete.
    v.view.click(v.find(QStringLiteral("backLink")));
    v.view.click(v.find(QStringLiteral("boardLink")));
    QQuickItem* del = v.find(QStringLiteral("deleteLink"));
    v.view.hover(del);
    EXPECT_EQ(ViewHarness::tooltip(del)->property("text").toString(), QStringLiteral("Delete this call and its notes from Veltrana"));
    v.view.click(del);
    EXPECT_EQ(v.page->property("backs").toInt(), 1);
    EXPECT_EQ(v.page->property("deletes").toInt(), 1);
    // The board link hands out its address in a signal and opens nothing itself, so the test reads
    // the address from the recorded signals.
    EXPECT_EQ(v.list("opened"), QVariantList{QStringLiteral("https://app.test/calls/c1")});
    // Has to run before `clipboard` goes out of scope, or the shared pointer would refer to an
    // object that is gone and later tests would use it.
    Clipboard::setShared(previous);
}

// The back link, the page's first Tab stop, is read as where it goes, apart from the sidebar's
// "Home"; Return there goes back.
TEST(CallPageView, TheBackLinkIsReadAsGoingBackHome)
{
    ScopedFakeTime time;
    PageView v;
    ASSERT_TRUE(v.load(readyPage()));
    QQuickWindow& window = v.view.window();
    v.page->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_Tab);
    QCoreApplication::processEvents();
    // Reads the focused control the way assistive software would, by role, name and state. The
    // name differs from the visible "Home" on purpose, so the text on screen can't stand in for
    // it.
    const FocusedControl focused = focusedControl(window);
    EXPECT_EQ(focused.objectName, QStringLiteral("backLink"));
    EXPECT_EQ(focused.role, QAccessible::Button);
    EXPECT_EQ(focused.name, QStringLiteral("Back to Home"));
    EXPECT_TRUE(focused.focusable && focused.focused);
    v.view.render();
    EXPECT_TRUE(shown(findItem(v.find(QStringLiteral("backLink")), "focusRing")));
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(v.page->property("backs").toInt(), 1);
}

// A click that comes right after the page turned ready reaches the control under it: a column
// keeps a newly shown item at its top until it lays out, where the delete link, shown only once
// the call is loaded, would cover the back link.
TEST(CallPageView, AClickRightAfterLoadingReachesTheControlUnderIt)
{
    ScopedFakeTime time;
    PageView v;
    ASSERT_TRUE(v.load(basePage()));
    // Written straight to the property because PageView::set() would process events and render,
    // and the layout in between would hide what is tested here.
    v.page->setProperty("page", readyPage()); // no frame between the change and the click
    v.view.click(v.find(QStringLiteral("backLink")));
    EXPECT_EQ(v.page->property("backs").toInt(), 1);
    EXPECT_EQ(v.page->property("deletes").toInt(), 0);
}

// ---- the transcript drawer ----

namespace {

// The drawer with a page inside it, both working on the same TranscriptPreference. A time link in
// the page opens the panel through that object, and the tests read `transcript` to follow what
// happened.
struct DrawerView {
    ViewHarness view;
    TranscriptPreference transcript;
    QQuickItem* drawer = nullptr;
    int hints = 0;

    QQuickItem* load(const QVariantMap& page, bool withHint = false)
    {
        // The preference is passed twice, as `transcript` for the drawer and as `transcriptState`
        // for the page. namesHint is either a function or null, and null leaves the hint out. The
        // function counts its calls in the drawer's `hints`.
        drawer = view.load(kImport + QStringLiteral(
                               "TranscriptDrawer { width: 940; height: 620\n"
                               "  property int hints: 0\n property bool withHint: false\n"
                               "  namesHint: withHint ? (function() { hints++; }) : null\n"
                               "  PageList { objectName: \"list\"; anchors.fill: parent; clip: true; maxWidth: 900\n"
                               "    page: Component { CallPage { objectName: \"page\"; page: pageFields; transcript: transcriptState } } }\n"
                               "  property var pageFields\n property QtObject transcriptState\n}"),
                           {{"pageFields", page}, {"transcriptState", QVariant::fromValue<QObject*>(&transcript)},
                            {"transcript", QVariant::fromValue<QObject*>(&transcript)}, {"withHint", withHint}},
                           QSize(980, 680));
        return drawer;
    }
    QQuickItem* find(const QString& name) const { return view.find(name); }
};

} // namespace

TEST(TranscriptDrawerView, ButtonAndPanelNeedLines)
{
    ScopedFakeTime time;
    DrawerView d;
    QVariantMap page = readyPage();
    page["transcript"] = QVariantList();
    ASSERT_TRUE(d.load(page));
    EXPECT_FALSE(d.find(QStringLiteral("transcriptButton"))->isVisible());
    // Opens the drawer and stores a moment to go to, in seconds. open() can therefore be true
    // while no panel is visible, so check the panel itself when visibility is meant.
    d.transcript.openAt(70);
    EXPECT_FALSE(d.find(QStringLiteral("transcriptPanel"))->isVisible()) << "no lines, no panel even when open";
    EXPECT_TRUE(d.transcript.focus().isValid()) << "the moment waits for the panel";

    d.find(QStringLiteral("page"))->setProperty("page", readyPage());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(d.find(QStringLiteral("transcriptPanel"))->isVisible());
    EXPECT_FALSE(d.find(QStringLiteral("transcriptButton"))->isVisible());
    EXPECT_FALSE(d.transcript.focus().isValid()) << "revealed when the panel came";
    // No line starts at 70. The lines begin at 2, 14, 61, 75 and 130, so the one being spoken at
    // 70 is the third, index 2.
    EXPECT_EQ(d.transcript.marked(), 2);
    EXPECT_DOUBLE_EQ(d.find(QStringLiteral("pageArea"))->width(), 940 - 300.0) << "the page gives up the panel's width";

    // Escape closes; the button returns.
    QTest::keyClick(&d.view.window(), Qt::Key_Escape);
    EXPECT_FALSE(d.transcript.open());
    EXPECT_TRUE(d.find(QStringLiteral("transcriptButton"))->isVisible());
    d.view.hover(d.find(QStringLiteral("transcriptButton")));
    EXPECT_EQ(ViewHarness::tooltip(d.find(QStringLiteral("transcriptButton")))->property("text").toString(),
              QStringLiteral("See the call’s transcript"));
    d.view.click(d.find(QStringLiteral("transcriptButton")));
    EXPECT_TRUE(d.transcript.open());
}

TEST(TranscriptDrawerView, OpenPanelMarksCopiesAndCloses)
{
    ScopedFakeTime time;
    DrawerView d;
    d.transcript.setOpen(true); // open already: the panel stands still for its picture
    ASSERT_TRUE(d.load(readyPage()));
    QCoreApplication::processEvents();
    // A time link while open reveals the line and keeps the drawer open. The wheel brings the
    // first quote into view.
    QQuickItem* list = d.find(QStringLiteral("list"));
    // Looked up anew at each use because the list builds rows as they come into view, and an item
    // found before the scrolling may not be the one on screen after it.
    const auto firstQuote = [&] { return ordered(list, QStringLiteral("quote")).value(0); };
    for (int notch = 0; notch < 40; ++notch) {
        d.view.render();
        QQuickItem* quote = firstQuote();
        // Stops once the quote's lower edge is at least 40 pixels above the bottom of the list, so
        // the click hits the quote well inside the view. Forty notches are the limit if it doesn't
        // turn up.
        if (quote && quote->mapToItem(list, QPointF(0, quote->height())).y() < list->height() - 40)
            break;
        turnWheel(d.view.window(), QPointF(300, 300), -1, 100);
    }
    FrameWatch frames(d.view.window());
    ASSERT_TRUE(frames.settle(300));
    d.view.render();
    QQuickItem* quote = firstQuote();
    ASSERT_TRUE(quote);
    d.view.click(quote);
    QCoreApplication::processEvents();
    ASSERT_TRUE(d.find(QStringLiteral("transcriptPanel"))->isVisible());
    // The first quote was said at 14, which is exactly when the second line begins, so index 1 is
    // marked.
    EXPECT_EQ(d.transcript.marked(), 1);

    const auto lines = findAll(d.find(QStringLiteral("transcriptLines")), QStringLiteral("line"));
    ASSERT_GE(lines.size(), 5);
    auto who = [&](int i) { return findAll(lines[i], QStringLiteral("who")).value(0); };
    EXPECT_EQ(who(0)->property("color").value<QColor>(), Palette::steel()) << "\"You\" in steel";
    EXPECT_EQ(who(1)->property("color").value<QColor>(), Palette::ink());
    EXPECT_EQ(textOf(findAll(lines[1], QStringLiteral("at")).value(0)), QStringLiteral("0:14"));
    EXPECT_EQ(textOf(findAll(lines[1], QStringLiteral("text")).value(0)), QStringLiteral("We lose <b>hours</b> &amp; days on exports."));

    // The marked line's background is amber at 0.14 over the panel.
    const QImage image = d.view.render();
    save(image, QStringLiteral("transcript-drawer-open.png"));
    QQuickItem* mark = findAll(lines[1], QStringLiteral("mark")).value(0);
    // Samples a point 4 pixels in from the right edge at half height, to meet the background of
    // the line and not its text.
    const QPointF corner = mark->mapToScene(QPointF(mark->width() - 4, mark->height() / 2));
    const QColor panel("#22252B");
    const QColor amber = Palette::amber();
    // A layer at 0.14 over the panel keeps 0.86 of the panel's colour in each channel: the panel's
    // red of 34 contributes 29.24, and 0.14 of amber's red is added. The tolerance of 3 below
    // takes up rounding in the renderer.
    const QColor blended(qRound(panel.red() * 0.86 + amber.red() * 0.14), qRound(panel.green() * 0.86 + amber.green() * 0.14),
                         qRound(panel.blue() * 0.86 + amber.blue() * 0.14));
    EXPECT_TRUE(near(image.pixelColor(corner.toPoint()), blended, 3)) << image.pixelColor(corner.toPoint()).name().toStdString();
    QQuickItem* unmarked = findAll(lines[2], QStringLiteral("mark")).value(0);
    const QPointF other = unmarked->mapToScene(QPointF(unmarked->width() - 4, unmarked->height() / 2));
    EXPECT_TRUE(near(image.pixelColor(other.toPoint()), panel, 3));
    // The mark is temporary and has gone after two and a half seconds, when marked() gives -1 for
    // no line.
    time->advance(2.5);
    EXPECT_EQ(d.transcript.marked(), -1);

    // Copy: the real clipboard holds the plain transcript; "Copied" for 1.5 s.
    QQuickItem* copy = d.find(QStringLiteral("copyButton"));
    d.view.click(copy);
    EXPECT_EQ(textOf(d.find(QStringLiteral("copyLabel"))), QStringLiteral("Copied"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The copied text has markup in it that was typed as words. With an HTML form on the
    // clipboard, an editor receiving the paste could read those words as formatting.
    EXPECT_FALSE(data->hasHtml());
    EXPECT_TRUE(data->text().startsWith(QStringLiteral("[0:02] You: Thanks for making the time.\n\n[0:14] Them: We lose <b>hours</b>")));
    time->advance(1.5);
    EXPECT_EQ(textOf(d.find(QStringLiteral("copyLabel"))), QStringLiteral("Copy"));

    // Loaded without a hint function, so namesHint is null and the hint has no place in the panel.
    EXPECT_FALSE(d.find(QStringLiteral("namesHint"))->isVisible());

    // The close button.
    QQuickItem* close = d.find(QStringLiteral("closeButton"));
    d.view.hover(close);
    EXPECT_EQ(ViewHarness::tooltip(close)->property("text").toString(), QStringLiteral("Close (Esc)"));
    d.view.click(close);
    EXPECT_FALSE(d.transcript.open());
}

// From the keys alone: Tab reaches the floating "Transcript" button, Return opens the panel with
// the keys on its first line, a named list item a screen reader is told of and reads with its
// speaker and minute; Up and Down go from line to line, Page Up/Down and Home/End as in the pages,
// each onto a line in view, ringed. Shift+Tab walks "×" and "Copy", which Return presses, each the
// named button itself; closing gives the keys back to the floating button, announced.
TEST(TranscriptDrawerView, TheKeysOpenWalkAndReadThePanelLineByLine)
{
    ScopedFakeTime time;
    DrawerView d;
    QVariantMap page = readyPage();
    QVariantList lines;
    // Sixty lines, ten seconds apart, with You on the even ones and Them on the odd. The last
    // starts at 590 seconds. They are numbered and long enough to wrap, so the list has several
    // pages to walk and each line has a name of its own.
    for (int i = 0; i < 60; ++i)
        lines << line(i, i % 2 ? QStringLiteral("Them") : QStringLiteral("You"), 10.0 * i,
                      QStringLiteral("Line %1 of the call, long enough to wrap onto a second line in the panel.").arg(i));
    page["transcript"] = lines;
    ASSERT_TRUE(d.load(page));
    QQuickWindow& window = d.view.window();
    // Active focus in Qt Quick depends on the window being active, and this test reads it after
    // nearly every key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QCoreApplication::processEvents();
    // Several rounds of events, because handling one may post the next, and then a grabbed frame
    // that forces the layout. Positions and names are read after this.
    const auto settle = [&] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        window.grabWindow();
    };
    HeardEvents heard;
    // Checks the focus from both sides: what the accessibility tree says now, and what the last
    // focus event told a screen reader. The event has to concern the very item that holds the
    // keyboard. Clears the record at the end, so the next check hears its own step alone.
    const auto expectFocus = [&](const QString& item, QAccessible::Role role, const QString& name) {
        const FocusedControl focused = focusedControl(window);
        EXPECT_EQ(focused.objectName, item);
        EXPECT_EQ(focused.role, role) << item.toStdString();
        EXPECT_EQ(focused.name, name) << item.toStdString();
        EXPECT_TRUE(focused.focusable && focused.focused) << item.toStdString();
        const HeardEvent* told = heard.lastFocus();
        EXPECT_TRUE(told && told->object == window.activeFocusItem() && told->name == name)
            << "a screen reader is told of " << name.toStdString() << "; heard "
            << heard.focusNames().join(" | ").toStdString();
        heard.clear();
    };

    QQuickItem* button = d.find(QStringLiteral("transcriptButton"));
    // The page's own controls come before the floating button in the Tab order, so it takes many
    // presses. The limit of 200 ends the loop if the button can't be reached, and the assertion
    // after it reports that.
    for (int i = 0; i < 200 && window.activeFocusItem() != button; ++i) {
        QTest::keyClick(&window, Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(window.activeFocusItem(), button) << "Tab reaches the floating button";
    expectFocus(QStringLiteral("transcriptButton"), QAccessible::Button, QStringLiteral("Transcript"));
    EXPECT_TRUE(findItem(button, QStringLiteral("focusRing"))->isVisible());

    QTest::keyClick(&window, Qt::Key_Return);
    settle();
    EXPECT_TRUE(d.transcript.open());
    QQuickItem* list = d.find(QStringLiteral("transcriptLines"));
    const auto lineName = [&](int i) {
        return QStringLiteral("%1, %2, Line %3 of the call, long enough to wrap onto a second line in the panel.")
            .arg(i % 2 ? QStringLiteral("Them") : QStringLiteral("You"), CallClock::clock(10.0 * i))
            .arg(i);
    };
    const auto index = [&] { return list->property("currentIndex").toInt(); };
    // The focused line is in view and ringed.
    const auto expectLine = [&](int i) {
        EXPECT_EQ(index(), i);
        expectFocus(QStringLiteral("line"), QAccessible::ListItem, lineName(i));
        QQuickItem* focused = window.activeFocusItem();
        ASSERT_TRUE(focused);
        const QRectF at = focused->mapRectToItem(list, QRectF(0, 0, focused->width(), focused->height()));
        EXPECT_GE(at.top(), -0.5) << "line " << i << " in view";
        EXPECT_LE(at.bottom(), list->height() + 0.5) << "line " << i << " in view";
        EXPECT_TRUE(shown(findItem(focused, QStringLiteral("lineRing")))) << i;
    };
    // Has to come before expectLine(), which clears the record. The list holds one name, so
    // neither the panel nor another control was announced on the way to the line.
    EXPECT_EQ(heard.focusNames(), QStringList{lineName(0)}) << "the first line is all that is heard";
    expectLine(0);

    QTest::keyClick(&window, Qt::Key_Down);
    settle();
    EXPECT_EQ(heard.focusNames(), QStringList{lineName(1)}) << "from line to line, nothing between";
    expectLine(1);
    QTest::keyClick(&window, Qt::Key_Down);
    settle();
    expectLine(2);
    QTest::keyClick(&window, Qt::Key_Up);
    settle();
    expectLine(1);

    const auto y = [&] { return list->property("contentY").toReal(); };
    const qreal top = y();
    QTest::keyClick(&window, Qt::Key_PageDown);
    settle();
    EXPECT_GT(y(), top + list->height() / 2) << "a page less a line";
    // How many lines make a page depends on how they wrap, so the index is read from the list
    // instead of being fixed here. The check on contentY before it shows that the view really
    // moved by more than half its height.
    const int paged = index();
    EXPECT_GT(paged, 3);
    expectLine(paged);
    QTest::keyClick(&window, Qt::Key_PageUp);
    settle();
    EXPECT_LT(index(), paged);
    expectLine(index());
    QTest::keyClick(&window, Qt::Key_End);
    settle();
    EXPECT_TRUE(list->property("atYEnd").toBool());
    expectLine(59);
    QTest::keyClick(&window, Qt::Key_Up);
    settle();
    expectLine(58);
    QTest::keyClick(&window, Qt::Key_Home);
    settle();
    EXPECT_TRUE(list->property("atYBeginning").toBool());
    expectLine(0);

    // Goes backwards out of the lines: the close button comes first and "Copy" after it. The whole
    // list is one stop, so Shift+Tab doesn't have to pass through sixty lines.
    QTest::keyClick(&window, Qt::Key_Backtab);
    settle();
    expectFocus(QStringLiteral("closeButton"), QAccessible::Button, QStringLiteral("Close (Esc)"));
    QTest::keyClick(&window, Qt::Key_Backtab);
    settle();
    expectFocus(QStringLiteral("copyButton"), QAccessible::Button, QStringLiteral("Copy"));
    EXPECT_TRUE(findItem(d.find(QStringLiteral("copyButton")), QStringLiteral("focusRing"))->isVisible());
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(textOf(d.find(QStringLiteral("copyLabel"))), QStringLiteral("Copied"));
    QTest::keyClick(&window, Qt::Key_Tab);
    settle();
    expectFocus(QStringLiteral("closeButton"), QAccessible::Button, QStringLiteral("Close (Esc)"));
    // Tab from the close button comes back to the line the keys were on.
    QTest::keyClick(&window, Qt::Key_Tab);
    settle();
    expectLine(0);
    QTest::keyClick(&window, Qt::Key_Backtab);
    settle();
    expectFocus(QStringLiteral("closeButton"), QAccessible::Button, QStringLiteral("Close (Esc)"));
    QTest::keyClick(&window, Qt::Key_Return);
    settle();
    EXPECT_FALSE(d.transcript.open());
    expectFocus(QStringLiteral("transcriptButton"), QAccessible::Button, QStringLiteral("Transcript"));

    // Opened again and closed with Escape while a line has the keys: they come back to the
    // button, ringed and announced.
    QTest::keyClick(&window, Qt::Key_Space);
    settle();
    ASSERT_TRUE(d.transcript.open());
    QTest::keyClick(&window, Qt::Key_Down);
    settle();
    EXPECT_EQ(window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString(), QStringLiteral("line"));
    // Drops what was heard on the way in, so the announcement checked next can come from the
    // closing alone.
    heard.clear();
    QTest::keyClick(&window, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(d.transcript.open());
    expectFocus(QStringLiteral("transcriptButton"), QAccessible::Button, QStringLiteral("Transcript"));
    EXPECT_TRUE(findItem(button, QStringLiteral("focusRing"))->isVisible());
}

// A summary, a quote and a transcript turn of 100 000 characters without a space each show a
// bounded stretch ending in "…", and the whole text is a step away: the summary's tip on a
// read-only page, its editor on an editable one, where an edit sends every character back.
TEST(CallPageView, UnbrokenTextsShowABoundedStretchAndTheWholeAStepAway)
{
    ScopedFakeTime time;
    // Without a space there is nowhere to wrap at a word, so the text tests the limit on length
    // itself and not ordinary line breaking.
    const QString unbroken(100000, QLatin1Char('x'));
    const QChar ellipsis(0x2026);
    QVariantMap notes = fullNotes();
    notes["summary"] = unbroken;
    QVariantList findings = notes["findings"].toList();
    findings[0] = finding("i1", unbroken, "Exports are the pain", 0, true, 14.0);
    notes["findings"] = findings;
    QVariantMap fields = readyPage();
    fields["notes"] = notes;
    QVariantList lines = transcriptLines();
    // Replaces the second line and keeps its time, so the order of the transcript stays as it was
    // and the long turn is found at index 1 below.
    lines[1] = line(1, "Them", 14, unbroken);
    fields["transcript"] = lines;

    for (const bool editable : {false, true}) {
        SCOPED_TRACE(editable ? "editable" : "read-only");
        fields["editable"] = editable;
        PageView v;
        ASSERT_TRUE(v.load(fields));
        // The summary is drawn by a different item in each mode, "editor" when it can be changed
        // and "plain" when it can't. Both have to cut the text, so the checks after this are the
        // same for both.
        QQuickItem* summary = findAll(v.find(QStringLiteral("headline")), editable ? QStringLiteral("editor") : QStringLiteral("plain")).value(0);
        ASSERT_TRUE(shown(summary));
        EXPECT_TRUE(textOf(summary).endsWith(ellipsis));
        EXPECT_LT(textOf(summary).size(), 20000);
        EXPECT_LT(summary->height(), 1000);
        save(v.view.render(), editable ? QStringLiteral("call-page-unbroken-editable.png") : QStringLiteral("call-page-unbroken.png"));
        // The findings are rows of the page's list, built as they come into view: the wheel
        // brings the quote's row in, and the quote is a bounded stretch of the whole.
        const auto checkQuote = [&] {
            const QPointF pointer(350, 450);
            const auto inView = [&](QQuickItem* item) {
                return shown(item) && item->mapToScene(QPointF(0, item->height())).y() <= v.view.window().height();
            };
            QQuickItem* quote = nullptr;
            for (int notch = 0; notch < 60; ++notch) {
                quote = findAll(v.host, QStringLiteral("quote")).value(0);
                if (inView(quote))
                    break;
                turnWheel(v.view.window(), pointer, -1, 60);
            }
            ASSERT_TRUE(inView(quote));
            // There are two ways to shorten the quote, and either will do: the text item cuts it
            // while drawing and reports truncated, or the text given to it already has the
            // ellipsis in it.
            EXPECT_TRUE(quote->property("truncated").toBool() || quote->property("text").toString().contains(ellipsis));
            EXPECT_LE(quote->property("lineCount").toInt(), 30);
            EXPECT_LT(quote->height(), 600);
            // `plain` still has the whole quote with its minute, so the shortening affects what is
            // drawn and not what the row knows.
            EXPECT_EQ(quote->property("plain").toString(), "“" + unbroken + "”  min 0");
            save(v.view.render(), QStringLiteral("call-page-unbroken-quote.png"));
        };

        if (!editable) {
            v.view.hover(summary);
            v.view.rest();
            QObject* tip = ViewHarness::tooltip(summary);
            ASSERT_TRUE(tip);
            EXPECT_TRUE(tip->property("visible").toBool());
            EXPECT_EQ(tip->property("text").toString(), unbroken);
            checkQuote();
            // A read-only page has no editor, so its round ends here and the editing steps below
            // run for the second round.
            continue;
        }
        // A click gives the editor the whole text; its end typed on and committed goes back whole.
        v.view.click(summary);
        ASSERT_TRUE(summary->hasActiveFocus());
        EXPECT_EQ(textOf(summary).size(), unbroken.size());
        EXPECT_EQ(textOf(summary), unbroken);
        // A click leaves the caret wherever it landed, so Ctrl+End moves it behind the last
        // character before y is typed.
        QTest::keyClick(&v.view.window(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(&v.view.window(), Qt::Key_Y);
        QTest::keyClick(&v.view.window(), Qt::Key_Return);
        const QVariantList edits = v.edits();
        ASSERT_EQ(edits.size(), 1);
        // One more than the 100 000 characters at the start. Had the shortened text been the one
        // edited, this would be below 20 000 and the rest of the summary would be lost on saving.
        EXPECT_EQ(edits[0].toMap().value("summary").toString().size(), unbroken.size() + 1);
        EXPECT_EQ(edits[0].toMap().value("summary").toString(), unbroken + "y");
        // Out of the editor it is a bounded stretch again.
        v.page->forceActiveFocus();
        QCoreApplication::processEvents();
        EXPECT_TRUE(textOf(summary).endsWith(ellipsis));
        EXPECT_LT(textOf(summary).size(), 20000);
        checkQuote();
    }

    // The turn in the transcript: sixty lines of the panel at the most; "Copy" has it whole.
    DrawerView d;
    d.transcript.setOpen(true);
    // The last round of the loop left this at true. The drawer is loaded with a read-only page, as
    // only the transcript matters from here on.
    fields["editable"] = false;
    ASSERT_TRUE(d.load(fields));
    QCoreApplication::processEvents();
    const auto turns = findAll(d.find(QStringLiteral("transcriptLines")), QStringLiteral("line"));
    ASSERT_GE(turns.size(), 2);
    QQuickItem* turn = findAll(turns[1], QStringLiteral("text")).value(0);
    ASSERT_TRUE(turn);
    EXPECT_TRUE(textOf(turn).endsWith(ellipsis));
    EXPECT_LE(turn->property("lineCount").toInt(), 61);
    save(d.view.render(), QStringLiteral("transcript-drawer-unbroken.png"));
    d.view.click(d.find(QStringLiteral("copyButton")));
    // Read from the system clipboard, as this test puts no recording one in its place. The turn
    // has to be whole there although the panel shows just the start of it.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(unbroken));
}

TEST(TranscriptDrawerView, SpeakerNamesHintTurnsOn)
{
    ScopedFakeTime time;
    DrawerView d;
    d.transcript.setOpen(true);
    // The second argument makes namesHint a function instead of null, and that is what brings the
    // hint into the panel.
    ASSERT_TRUE(d.load(readyPage(), true));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(findText(d.drawer, QStringLiteral("“Them” is everyone on the other side. On Google Meet calls, Norvane can show who spoke."))));
    QQuickItem* turnOn = d.find(QStringLiteral("turnOn"));
    EXPECT_EQ(turnOn->property("color").value<QColor>(), Palette::sky());
    EXPECT_DOUBLE_EQ(lumaret::testing::textSize(turnOn), 12);
    d.view.click(turnOn);
    // The click runs the function passed as namesHint, which raises the counter on the drawer from
    // 0 to 1. A second call for the same click would give 2.
    EXPECT_EQ(d.drawer->property("hints").toInt(), 1);
}
