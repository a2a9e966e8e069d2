// The call page's views rendered offscreen over pages in chosen states on a fake clock: in-place
// text, rows, the notes column, the page's blocks and actions and the transcript drawer. Writes
// renders/call-page-ready.png, call-page-analyzing.png, call-page-failed.png and
// transcript-drawer-open.png.
#include "ViewHarness.h"

#include "history/CallPageActions.h"
#include "history/TranscriptPreference.h"
#include "indicator/Palette.h"
#include "meetings/Background.h"
#include "platform/Clipboard.h"
#include "support/FakeTime.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJSValue>
#include <QMimeData>
#include <QQmlProperty>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Lumaret_HistoryPlugin)

using namespace lumaret;
using lumaret::testing::near;
using lumaret::testing::ScopedFakeTime;
using lumaret::testing::ViewHarness;

namespace {

const QString kImport = QStringLiteral("import Lumaret.History\n");

QString rendersDir()
{
    const QString dir = QDir::current().filePath(QStringLiteral("renders"));
    QDir().mkpath(dir);
    return dir;
}

void save(const QImage& image, const QString& name)
{
    EXPECT_TRUE(image.save(QDir(rendersDir()).filePath(name)));
}

QString textOf(QQuickItem* item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// Every item below `root` with that objectName, in tree order.
QList<QQuickItem*> findAll(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == name)
            found << item;
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    if (root)
        walk(root);
    return found;
}

// The first visible Text-like item below `root` whose text is exactly `text`.
QQuickItem* findText(QQuickItem* root, const QString& text)
{
    QQuickItem* hit = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (hit)
            return;
        if (item->isVisible() && item->property("text").toString() == text) {
            hit = item;
            return;
        }
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    if (root)
        walk(root);
    return hit;
}

// Shown on screen: visible itself and every ancestor visible.
bool shown(QQuickItem* item)
{
    return item && item->isVisible();
}

QVariantMap line(int id, const QString& who, double at, const QString& text)
{
    return {{"id", id}, {"who", who}, {"at", at}, {"text", text}};
}

QVariantList transcriptLines()
{
    return {line(0, "You", 2, "Thanks for making the time."), line(1, "Them", 14, "We lose <b>hours</b> &amp; days on exports."),
            line(2, "You", 61, "How often does that happen?"), line(3, "Them", 75, "Every week, at least."),
            line(4, "You", 130, "Would a pilot help?")};
}

QVariantMap finding(const QVariant& insightId, const QString& quote, const QString& meaning, const QVariant& minute,
                    bool key, const QVariant& at)
{
    return {{"insightId", insightId}, {"quote", quote}, {"meaning", meaning},
            {"minute", minute},       {"key", key},     {"at", at}};
}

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
                      finding("i3", "A pilot would help", "Open to trying", 2, false, 130.0)}},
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

QVariantMap basePage()
{
    return {
        {"title", "Pricing with Client Co"},
        {"people", "Ann Lee, Client Co"},
        {"when", "Mar 2, 9:00 – 9:40"},
        {"goal", QVariant()},
        {"goalFromCall", QVariant()},
        {"callType", QVariant()},
        {"state", QVariantMap{{"kind", "loading"}}},
        {"boardURL", QVariant()},
        {"editable", false},
        {"notesEdited", false},
        {"shared", QVariant()},
        {"askType", QVariant()},
        {"transcript", QVariantList()},
        {"hasShareLink", false},
        {"hasDelete", false},
        {"hasResume", false},
        {"hasShare", false},
        {"hasAnswerType", false},
    };
}

QVariantMap readyPage()
{
    QVariantMap page = basePage();
    page["goal"] = "Learn what they need";
    page["callType"] = "Discovery";
    page["state"] = QVariantMap{{"kind", "ready"}, {"notes", fullNotes()}};
    page["boardURL"] = "https://app.test/calls/c1";
    page["editable"] = true;
    page["shared"] = false;
    page["askType"] = false;
    page["transcript"] = transcriptLines();
    page["hasShareLink"] = true;
    page["hasDelete"] = true;
    page["hasResume"] = true;
    page["hasShare"] = true;
    page["hasAnswerType"] = true;
    return page;
}

// A page with its own window and, optionally, a transcript drawer state. The snippet keeps the
// page's signals in properties.
struct PageView {
    ViewHarness view;
    TranscriptPreference transcript;
    QQuickItem* page = nullptr;

    QQuickItem* load(const QVariantMap& fields, bool withDrawer = true, QSize size = {700, 1700})
    {
        page = view.load(kImport + QStringLiteral(
                             "CallPage { width: %1\n"
                             "  property var edits: []\n property var opened: []\n"
                             "  property int backs: 0\n property int deletes: 0\n"
                             "  onEdit: e => edits = edits.concat([e])\n"
                             "  onOpenBoard: u => opened = opened.concat([u])\n"
                             "  onBack: backs++\n onDeleteCall: deletes++ }").arg(size.width() - 60),
                         {{"page", fields}, {"transcript", QVariant::fromValue<QObject*>(withDrawer ? &transcript : nullptr)}},
                         size);
        return page;
    }

    CallPageActions* actions() const { return page->property("actions").value<CallPageActions*>(); }
    QQuickItem* find(const QString& name) const { return view.find(name); }
    QVariantList list(const char* name) const
    {
        const QVariant v = page->property(name);
        return v.userType() == qMetaTypeId<QJSValue>() ? v.value<QJSValue>().toVariant().toList() : v.toList();
    }
    QVariantList edits() const { return list("edits"); }
    void set(const QVariantMap& fields) { page->setProperty("page", fields); QCoreApplication::processEvents(); }
};

} // namespace

// ---- in-place text ----

namespace {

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
        editor = view.find(QStringLiteral("editor"));
    }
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
        QTest::keyClick(&view.window(), Qt::Key_A, Qt::ControlModifier);
        for (QChar c : text)
            QTest::keyClick(&view.window(), c.toLatin1());
    }
    void key(Qt::Key key) { QTest::keyClick(&view.window(), key); }
    void leave()
    {
        view.find(QStringLiteral("elsewhere"))->forceActiveFocus();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(InPlaceText, CommitsOnlyATrimmedChangedValue)
{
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
        FieldView f(QStringLiteral("old"));
        f.type(QString::fromUtf8(c.typed));
        EXPECT_EQ(f.shownText(), QString::fromUtf8(c.typed)) << c.typed;
        if (c.end == Qt::Key_unknown)
            f.leave();
        else
            f.key(c.end);
        EXPECT_EQ(f.commits(), c.commits) << c.typed << " " << int(c.end);
        EXPECT_EQ(f.shownText(), QStringLiteral("old")) << "the field shows its text until the owner hands a new one";
        EXPECT_TRUE(f.field->property("draft").isNull() || !f.field->property("draft").isValid());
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
    EXPECT_EQ(commits, (QStringList{"first", "typing"}));
}

TEST(InPlaceText, PromptShowsOnlyForAnEmptyText)
{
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
