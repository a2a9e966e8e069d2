#include "ViewHarness.h"

#include "indicator/Palette.h"
#include "indicator/TipAnchor.h"
#include "support/FakeTime.h"
#include "support/ItemTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/ImportIndicatorViews.h"

namespace lumaret::testing {

ViewHarness::ViewHarness()
    : window_(std::make_unique<QQuickWindow>())
{
    QObject::connect(&engine_, &QQmlEngine::warnings, &engine_, [this](const QList<QQmlError>& list) {
        for (const auto& e : list)
            warnings_ << e.toString();
    });
    window_->setColor(Palette::panel());
}

ViewHarness::~ViewHarness()
{
    delete root_;
}

QQuickItem* ViewHarness::load(const QString& qml, const QVariantMap& properties, QSize size)
{
    warnings_.clear();
    // A harness loads one view after another: the previous one goes with the next.
    delete root_;
    root_ = nullptr;
    QQmlComponent component(&engine_);
    const QString text = QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Lumaret.Indicator\nimport Lumaret.Indicator as Lumaret\n") + qml;
    component.setData(text.toUtf8(), QUrl(QStringLiteral("qrc:/test/View.qml")));
    if (component.isError()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties(properties);
    root_ = qobject_cast<QQuickItem*>(object);
    if (!root_) {
        ADD_FAILURE() << "not an item: " << component.errorString().toStdString();
        delete object;
        return nullptr;
    }
    window_->resize(size);
    root_->setParentItem(window_->contentItem());
    // Room above for tooltips.
    root_->setPosition(QPointF(20, 40));
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return root_;
}

QQuickItem* ViewHarness::find(const QString& objectName) const
{
    // Through the visual tree: items a Repeater makes are not QObject children of their parent.
    return findItem(root_, objectName);
}

QObject* ViewHarness::tooltip(QQuickItem* control)
{
    return control ? control->findChild<QObject*>(QStringLiteral("tooltip"), Qt::FindDirectChildrenOnly) : nullptr;
}

QImage ViewHarness::render()
{
    QCoreApplication::processEvents();
    return window_->grabWindow();
}

QString ViewHarness::outputDir()
{
    const QString dir = QDir::current().filePath(QStringLiteral("indicator-views"));
    QDir().mkpath(dir);
    return dir;
}

QImage ViewHarness::snapshot(const QString& name)
{
    const QImage image = render();
    image.save(QDir(outputDir()).filePath(name + QStringLiteral(".png")));
    return image;
}

void ViewHarness::hover(QPointF point)
{
    QTest::mouseMove(window_.get(), point.toPoint());
    QCoreApplication::processEvents();
}

QPointF ViewHarness::centreShown(QQuickItem* item)
{
    // A person points at the window as drawn. Positioners lay out only when the next frame is
    // made, so until then an item just shown sits at its column's top, over the one aimed at.
    window_->grabWindow();
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

void ViewHarness::hover(QQuickItem* item)
{
    hover(centreShown(item));
}

void ViewHarness::rest()
{
    if (auto* fake = dynamic_cast<FakeTime*>(&Scheduler::shared())) {
        fake->advance(TipAnchor::kRestSeconds);
        QCoreApplication::processEvents();
        return;
    }
    // Each tip sits beside the items of its control; a list's rows belong to their model, not to
    // the list, so the item tree is walked.
    QList<QPointer<TipAnchor>> tips;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        for (TipAnchor* tip : item->findChildren<TipAnchor*>(Qt::FindDirectChildrenOnly))
            tips << tip;
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(window_->contentItem());
    waitUntil([&] {
        return std::all_of(tips.begin(), tips.end(), [](const QPointer<TipAnchor>& tip) { return !tip || !tip->wanted() || tip->rested(); });
    });
}

void ViewHarness::click(QQuickItem* item)
{
    const QPoint p = centreShown(item).toPoint();
    QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, p);
    QCoreApplication::processEvents();
}

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace lumaret::testing
