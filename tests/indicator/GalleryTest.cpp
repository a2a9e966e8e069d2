// The snapshot gallery: its scene item by item, each cell's own model, the status-bar icon, and
// the image it writes.
#include "ViewHarness.h"

#include "indicator/DemoMode.h"
#include "indicator/NorvaneIcon.h"
#include "indicator/Palette.h"
#include "session/IndicatorModel.h"
#include "support/FakeTime.h"
#include "support/ItemTree.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace lumaret {
namespace {

using testing::findItem;
using testing::ScopedFakeTime;

// A column's items, top to bottom, without the repeaters that make some of them.
QList<QQuickItem*> items(QQuickItem* column)
{
    QList<QQuickItem*> list;
    for (QQuickItem* child : column->childItems())
        if (!child->inherits("QQuickRepeater"))
            list << child;
    std::stable_sort(list.begin(), list.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return list;
}

std::string caption(QQuickItem* cell)
{
    QQuickItem* text = findItem(cell, QStringLiteral("cellCaption"));
    return text ? text->property("text").toString().toStdString() : std::string();
}

IndicatorModel* modelOf(QQuickItem* cell)
{
    return qobject_cast<IndicatorModel*>(cell->property("cellModel").value<QObject*>());
}

// The gallery as writeSnapshot writes it, drawn once for every test here that looks at the
// picture: drawing it is most of these tests' time under the sanitizers. Kept in the views' output
// folder for a person to look at; null when nothing was written.
const QImage& writtenGallery()
{
    static const QImage image = [] {
        const QString path = QDir(testing::ViewHarness::outputDir()).filePath(QStringLiteral("gallery.png"));
        QFile::remove(path);
        DemoMode::writeSnapshot(path);
        QImage written;
        written.load(path, "PNG");
        return written;
    }();
    return image;
}

class Gallery : public ::testing::Test {
protected:
    // One scene for all of these tests, on a fake clock of its own: building it was most of each
    // test's time, and no test leaves it changed.
    struct Shared {
        ScopedFakeTime time;
        QQmlEngine engine;
        std::unique_ptr<QQuickItem> scene;
        std::vector<QList<QQuickItem*>> columns;
    };

    static void SetUpTestSuite()
    {
        shared_ = std::make_unique<Shared>();
        shared_->scene.reset(DemoMode::snapshotScene(shared_->engine));
        for (int i = 1; shared_->scene && i <= 3; ++i)
            if (QQuickItem* column = findItem(shared_->scene.get(), QStringLiteral("column%1").arg(i)))
                shared_->columns.push_back(items(column));
    }
    static void TearDownTestSuite() { shared_.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(scene_);
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(findItem(scene_.get(), QStringLiteral("column%1").arg(i)));
    }

    // The state cell with that caption.
    QQuickItem* cell(const QString& text) const
    {
        for (const auto& column : columns_)
            for (QQuickItem* item : column)
                if (item->objectName() == QLatin1String("cell") && caption(item) == text.toStdString())
                    return item;
        ADD_FAILURE() << "no cell " << text.toStdString();
        return nullptr;
    }

    static inline std::unique_ptr<Shared> shared_;
    ScopedFakeTime& time_ = shared_->time;
    const std::unique_ptr<QQuickItem>& scene_ = shared_->scene;
    const std::vector<QList<QQuickItem*>>& columns_ = shared_->columns;
};

// Three columns, 24 apart, of 23, 11 and 6 items 14 apart; padding 20 on a light grey.
TEST_F(Gallery, ColumnsHoldTheirItemsInOrder)
{
    ASSERT_EQ(columns_[0].size(), 23);
    EXPECT_EQ(columns_[1].size(), 11);
    EXPECT_EQ(columns_[2].size(), 6);

    EXPECT_EQ(scene_->property("color").value<QColor>(), QColor::fromRgbF(0.95f, 0.95f, 0.95f));
    const QQuickItem* first = columns_[0].front()->parentItem();
    EXPECT_EQ(first->parentItem()->position(), QPointF(20, 20));
    EXPECT_EQ(columns_[1].front()->parentItem()->x(), first->width() + 24);
    EXPECT_EQ(scene_->width(), first->parentItem()->width() + 40);
    EXPECT_EQ(columns_[0][1]->y(), columns_[0][0]->height() + 14);

    const std::vector<std::string> column1{
        "1. Not in a call: grey, still", "2. Connecting: grey, spins", "3. Listening, quiet: drifts",
        "3b. No purpose given: until Norvane has worked it out",
        "3c. Start of a call, hover: who and what for, click to change",
        "3c2. A group: three by name, more as a count (all on hover and to edit)", "",
        "3d. Nothing known, first minute, hover: type either, or leave it", "4. Someone speaking: drifts, gentle ripples",
        "5. Colleague in the room", "6. Paused: the card dims", "6b. Stop pressed: saving and analysing",
        "11. Lost connection: grey, spins", "12a. Transcription down: said plainly, reconnecting", "12. Audio problem",
        "12b. Nothing heard, Chrome plays: one click to listen there", "14. Pilot, signed out: sign in from the panel",
        "15. Update required: the coach needs a newer app",
        "16. Call saved: the link opens its page, Resume carries on with the call, × dismisses",
        "16b. Call saved, no page yet", "16c. Resume couldn't go ahead: why, under the line", "", ""};
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(caption(columns_[0][i]), column1[i]) << "item " << i + 1;
    EXPECT_EQ(columns_[0][6]->objectName(), "pickerSample");
    EXPECT_EQ(columns_[0][21]->objectName(), "dialRow");
    EXPECT_EQ(columns_[0][22]->objectName(), "iconRow");

    QStringList labels;
    for (const char* row : {"dialRow", "iconRow"})
        for (QQuickItem* sample : findItem(scene_.get(), QLatin1String(row))->childItems())
            labels << sample->childItems().last()->property("text").toString();
    EXPECT_EQ(labels, QStringList({"Example 60°", "Openly 90°", "Past 120°", "Pitching 180°", "Menu bar: idle", "Menu bar: coaching"}));

    EXPECT_EQ(caption(columns_[1].front()), "7. Going well: upright, the question");
    EXPECT_EQ(caption(columns_[1].back()), "17. Call saved, hover: its questions and the same link");
    EXPECT_EQ(caption(columns_[2].front()), "18. After Stop: how was the coach?");
    EXPECT_EQ(caption(columns_[2].back()), "18f. Notes ready, not answered: the ask stays until dismissed");
}

// Every state cell has its own model, online with a sample customer unless it says otherwise; no
// write of one cell shows in another.
TEST_F(Gallery, EveryCellHasItsOwnModel)
{
    std::set<IndicatorModel*> models;
    int paused = 0, hovering = 0, stopping = 0, unavailable = 0;
    for (const auto& column : columns_)
        for (QQuickItem* item : column) {
            if (item->objectName() != QLatin1String("cell"))
                continue;
            IndicatorModel* model = modelOf(item);
            ASSERT_TRUE(model) << caption(item);
            models.insert(model);
            paused += model->paused();
            hovering += model->isHovering();
            stopping += model->stopping();
            unavailable += model->unavailable();
            // Nothing in the image can act: only a hovered cell has Pause and Stop, wired to
            // nothing, so its hover details show the live controls.
            EXPECT_FALSE(model->onSkipSuggestion || model->onOpenURL || model->onPin || model->onResume
                         || model->onDismissNotice || model->onFeedback || model->onUpdateCall)
                << caption(item);
            EXPECT_EQ(bool(model->onStop), model->isHovering()) << caption(item);
            EXPECT_EQ(bool(model->onTogglePause), model->isHovering()) << caption(item);
            if (model->isHovering()) {
                const Connection connection = model->connection();
                model->togglePause();
                model->stop();
                EXPECT_FALSE(model->paused()) << caption(item);
                EXPECT_FALSE(model->stopping()) << caption(item);
                EXPECT_EQ(model->connection(), connection) << caption(item);
            }
        }
    EXPECT_EQ(models.size(), 37u);
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(hovering, 5);
    EXPECT_EQ(stopping, 2);
    EXPECT_EQ(unavailable, 1);

    EXPECT_EQ(modelOf(cell("3. Listening, quiet: drifts"))->connection(), Connection::online);
    EXPECT_FALSE(modelOf(cell("3. Listening, quiet: drifts"))->customerName().isEmpty());
    EXPECT_EQ(modelOf(cell("1. Not in a call: grey, still"))->connection(), Connection::idle);
    EXPECT_TRUE(modelOf(cell("3d. Nothing known, first minute, hover: type either, or leave it"))->customerName().isEmpty());
    EXPECT_EQ(modelOf(cell("3c. Start of a call, hover: who and what for, click to change"))->startedAt(), time_->now());

    // 9d: the reason is there, and empty.
    const auto& question = modelOf(cell("9d. The coach's own words above its question"))->suggestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->id, "demo_9d");
    ASSERT_TRUE(question->reason.has_value());
    EXPECT_TRUE(question->reason->isEmpty());

    IndicatorModel* hover = modelOf(cell("13. Hover: words on Pin and Next, the list, Pause, Stop, customer share"));
    ASSERT_EQ(hover->history().size(), 4u);
    EXPECT_TRUE(hover->history()[2].pinned);
    EXPECT_EQ(hover->history()[2].status, "not shown");
    EXPECT_NEAR(hover->property("yourTalkShare").toDouble(), 290.0 / 1080.0, 1e-9);
}

// Cell 13 promises Pause, Stop and the customer's share: all three are drawn inside its card
// (the written gallery is laid out as this scene is).
TEST_F(Gallery, HoverCellShowsPauseStopAndTheTalkShare)
{
    const QImage& image = writtenGallery();
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), (scene_->size() * 2).toSize());

    QQuickItem* hover = cell(QStringLiteral("13. Hover: words on Pin and Next, the list, Pause, Stop, customer share"));
    ASSERT_TRUE(hover);
    QQuickItem* card = hover->childItems().first();
    const QRectF cardRect = card->mapRectToItem(scene_.get(), QRectF(0, 0, card->width(), card->height()));
    // The part's rectangle in the image, checked to lie inside the card.
    auto shown = [&](const char* name, QQuickItem* under) -> QRect {
        QQuickItem* part = under ? findItem(under, QLatin1String(name)) : nullptr;
        if (!part || !part->isVisible() || part->width() <= 0)
            return {};
        const QRectF r = part->mapRectToItem(scene_.get(), QRectF(0, 0, part->width(), part->height()));
        EXPECT_TRUE(cardRect.contains(r)) << name;
        return QRect((r.topLeft() * 2).toPoint(), (r.size() * 2).toSize());
    };
    const QRect pause = shown("pause", hover);
    const QRect stop = shown("stop", hover);
    // The dial has a ring of its own: the share's is under the talk ring.
    const QRect ring = shown("ring", findItem(hover, QStringLiteral("talkRing")));
    ASSERT_FALSE(pause.isEmpty());
    ASSERT_FALSE(stop.isEmpty());
    ASSERT_FALSE(ring.isEmpty());
    EXPECT_EQ(findItem(hover, QStringLiteral("pause"))->property("text").toString(), "Pause");
    EXPECT_EQ(findItem(hover, QStringLiteral("stop"))->property("text").toString(), "Stop");
    EXPECT_EQ(findItem(hover, QStringLiteral("talkRing"))->property("customerPercent").toInt(), 73);

    // The buttons' faces, and the ring's arc in sky (the customer talks most of the time).
    auto has = [&](const QRect& rect, const QColor& colour) {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (testing::near(image.pixelColor(x, y), colour, 8))
                    return true;
        return false;
    };
    EXPECT_TRUE(has(pause, Palette::line()));
    EXPECT_TRUE(has(stop, Palette::line()));
    EXPECT_TRUE(has(ring, Palette::sky()));
}

// The feedback cards are in the phases their own operations give.
TEST_F(Gallery, FeedbackCardsFollowTheirOperations)
{
    using P = CoachFeedback::Phase;
    const std::vector<P> phases{P::asking, P::details, P::details, P::sent, P::details, P::asking};
    for (size_t i = 0; i < phases.size(); ++i) {
        const auto& feedback = modelOf(columns_[2][qsizetype(i)])->feedback();
        ASSERT_TRUE(feedback) << i;
        EXPECT_EQ(feedback->phase, phases[i]) << caption(columns_[2][qsizetype(i)]);
        EXPECT_EQ(feedback->callId, "c_demo");
    }
    const CoachFeedback c = *modelOf(columns_[2][2])->feedback();
    EXPECT_EQ(c.rating, CoachFeedback::Rating::down);
    EXPECT_EQ(c.reasons, (std::vector{CoachFeedback::Reason::tooLate, CoachFeedback::Reason::distracting}));
    EXPECT_EQ(c.text, "Questions arrived after I’d moved on");
    EXPECT_EQ(modelOf(columns_[2][0])->connection(), Connection::online);
}

// The picker's two meetings, 0.6 h before now and 0.4 h after.
TEST_F(Gallery, PickerShowsTwoMeetingsAroundNow)
{
    QQuickItem* picker = findItem(columns_[0][6], QStringLiteral("samplePicker"));
    ASSERT_TRUE(picker);
    const QVariantList meetings = picker->property("meetings").toList();
    ASSERT_EQ(meetings.size(), 2);
    EXPECT_EQ(meetings[0].toMap().value("key").toString(), "-0.6");
    EXPECT_EQ(meetings[1].toMap().value("key").toString(), "0.4");
    EXPECT_EQ(meetings[0].toMap().value("title").toString(), "Sending Veltrana to the moon");
    EXPECT_EQ(picker->width(), 250);
}

// The status-bar icon at two pixels per point, y up: a ring or a disc, the needle drawn in or cut
// out, its lower half lighter.
TEST(NorvaneIcon, DrawsTheDialAndItsNeedle)
{
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "idle");
        const QImage icon = norvaneIcon(live);
        ASSERT_EQ(icon.size(), QSize(36, 36));
        EXPECT_EQ(icon.devicePixelRatio(), 2.0);
        // The pixel whose lower left corner is at the point (x, y-up).
        auto alpha = [&](double x, double y) { return qAlpha(icon.pixel(int(x * 2), int((18 - y) * 2))); };
        EXPECT_EQ(alpha(0.2, 9), 0) << "outside the inset";
        EXPECT_GT(alpha(1.5, 9), 200) << "the ring or the disc's edge";
        EXPECT_EQ(alpha(4.5, 9), live ? 255 : 0) << "inside the dial";
        // The upper triangle near (9, 13), the lower near (9, 5).
        EXPECT_EQ(alpha(9, 12), live ? 0 : 255);
        EXPECT_NEAR(alpha(9, 6), live ? 255 * 0.45 : 255 * 0.4, 3);
    }
}

// The image is the scene at two pixels per point; an unwritable path leaves nothing.
TEST_F(Gallery, WritesTheSceneAtTwicePoints)
{
    const QImage& image = writtenGallery();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), (scene_->size() * 2).toSize());
    // The background at the padding.
    EXPECT_TRUE(testing::near(image.pixelColor(10, 10), QColor::fromRgbF(0.95f, 0.95f, 0.95f), 2));

    QTemporaryDir dir;
    const QString nowhere = dir.filePath(QStringLiteral("missing/gallery.png"));
    DemoMode::writeSnapshot(nowhere);
    EXPECT_FALSE(QFile::exists(nowhere));
}

// The largest difference in grey between `saved` (a black scene drawn at two pixels per point)
// and `needle` painted straight onto black at two pixels per point with antialiasing. Steps
// along its edges differ by most of 255; smooth edges stay close.
int worstStep(const QImage& saved, QQuickPaintedItem& needle)
{
    QImage straight(saved.size(), QImage::Format_ARGB32);
    straight.fill(Qt::black);
    {
        QPainter painter(&straight);
        painter.scale(2, 2);
        painter.translate(needle.position());
        needle.paint(&painter);
    }
    int worst = 0;
    for (int y = 0; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x)
            worst = std::max(worst, std::abs(qGray(saved.pixel(x, y)) - qGray(straight.pixel(x, y))));
    return worst;
}

const char kNeedleScene[] = "import QtQuick\nimport Lumaret.Indicator\n"
                            "Rectangle { width: 40; height: 40; color: 'black'\n"
                            "  Needle { objectName: 'needle'; x: 8; y: 8; width: 24; height: 24; tip: 'white'; tail: 'white'; angle: 60 } }";

// A turned needle is drawn with smooth edges: the saved image stays close to the needle painted
// straight at two pixels per point with antialiasing, where drawing it without antialiasing, or
// at its size in points and then enlarged, leaves full-contrast steps along its edges. The needle
// is turned as the dial turns it, by its angle.
TEST(SavedScene, TurnedNeedleHasSmoothEdges)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kNeedleScene, QUrl(QStringLiteral("qrc:/test/Needle.qml")));
    std::unique_ptr<QQuickItem> scene(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(scene) << component.errorString().toStdString();
    auto* needle = qobject_cast<QQuickPaintedItem*>(findItem(scene.get(), QStringLiteral("needle")));
    ASSERT_TRUE(needle);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("needle.png"));
    DemoMode::saveScene(*scene, path);
    QImage saved;
    ASSERT_TRUE(saved.load(path, "PNG"));
    ASSERT_EQ(saved.size(), QSize(80, 80));
    EXPECT_EQ(needle->textureSize(), QSize()) << "the scene keeps its own texture sizes";
    EXPECT_LT(worstStep(saved, *needle), 110);
}

// Painted items go and others come while the scene's window comes up (a loader switching, a
// model answering): the one gone is left alone, the one that came is drawn as sharp as one that
// was there from the start, and keeps its own texture size afterwards.
TEST(SavedScene, PaintedItemsMayComeAndGoWhileItsWindowComesUp)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kNeedleScene, QUrl(QStringLiteral("qrc:/test/Needle.qml")));
    std::unique_ptr<QQuickItem> scene(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(scene) << component.errorString().toStdString();
    QPointer<QQuickPaintedItem> gone = qobject_cast<QQuickPaintedItem*>(findItem(scene.get(), QStringLiteral("needle")));
    ASSERT_TRUE(gone);
    QQmlComponent later(&engine);
    later.setData("import Lumaret.Indicator\nNeedle { x: 8; y: 8; width: 24; height: 24; tip: 'white'; tail: 'white'; angle: 60 }",
                  QUrl(QStringLiteral("qrc:/test/LaterNeedle.qml")));
    QPointer<QQuickPaintedItem> came;
    // Runs at the first turn of the event loop, which is the window's coming up.
    QMetaObject::invokeMethod(
        scene.get(),
        [&] {
            came = qobject_cast<QQuickPaintedItem*>(later.create());
            if (came) {
                came->setParent(scene.get());
                came->setParentItem(scene.get());
            }
            delete gone.data();
        },
        Qt::QueuedConnection);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("needle.png"));
    DemoMode::saveScene(*scene, path);
    EXPECT_FALSE(gone);
    ASSERT_TRUE(came) << later.errorString().toStdString();
    QImage saved;
    ASSERT_TRUE(saved.load(path, "PNG"));
    ASSERT_EQ(saved.size(), QSize(80, 80));
    EXPECT_EQ(came->textureSize(), QSize());
    EXPECT_LT(worstStep(saved, *came), 110);
}

} // namespace
} // namespace lumaret
