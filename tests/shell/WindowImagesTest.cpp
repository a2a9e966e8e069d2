// Images of the visible windows for "--start" with a prefix.
#include "shell/WindowImages.h"

#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

// Window i goes to "<prefix>-<i>.png"; a window without an image keeps its number, and a write
// that fails is skipped without stopping the others.
TEST(WindowImages, NumberedInOrderAndGapsKept)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("qs"));
    QQuickWindow first;
    first.resize(120, 80);
    first.setColor(Qt::red);
    QWindow plain; // no image of its own
    QQuickWindow third;
    third.resize(60, 40);
    first.show();
    plain.show();
    third.show();
    QQuickWindow hidden;

    const QList<QWindow*> visible = WindowImages::visibleWindows();
    EXPECT_TRUE(visible.contains(&first) && visible.contains(&plain) && visible.contains(&third));
    EXPECT_FALSE(visible.contains(&hidden));

    EXPECT_EQ(WindowImages::write(prefix, {&first, &plain, &third}), 2);
    QImage image;
    ASSERT_TRUE(image.load(prefix + QStringLiteral("-0.png"), "PNG"));
    EXPECT_EQ(image.size(), first.size() * first.devicePixelRatio());
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_FALSE(QFile::exists(prefix + QStringLiteral("-1.png")));
    EXPECT_TRUE(QFile::exists(prefix + QStringLiteral("-2.png")));

    // A folder that does not exist: nothing written, nothing thrown.
    EXPECT_EQ(WindowImages::write(dir.filePath(QStringLiteral("missing/qs")), {&first, &third}), 0);
    EXPECT_EQ(WindowImages::path(QStringLiteral("shots/qs"), 12), QStringLiteral("shots/qs-12.png"));
}

} // namespace
} // namespace lumaret
