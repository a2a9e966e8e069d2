#pragma once

// The tour's and the practice call's views built from their QML module over real models on a fake
// clock, drawn offscreen; pictures land in <build folder>/renders/tour-<name>.png.

#include "../indicator/ViewHarness.h"
#include "support/FakeTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <functional>

namespace lumaret::testing {

struct OnboardingViews {
    ScopedFakeTime time;
    ViewHarness view;

    // Bindings that fail quietly would leave parts of the view wrong without an error.
    ~OnboardingViews() { EXPECT_TRUE(view.warnings().isEmpty()) << view.warnings().join(QLatin1Char('\n')).toStdString(); }

    QQuickItem* load(const QString& qml, const QVariantMap& properties, QSize size)
    {
        QQuickItem* root = view.load(QStringLiteral("import Lumaret.Onboarding\n") + qml, properties, size);
        if (root) {
            view.window().requestActivate();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&view.window()));
        }
        return root;
    }

    QQuickItem* find(const QString& name) const { return view.find(name); }
    QQuickItem* find(const char* name) const { return view.find(QLatin1String(name)); }
    // Shown: visible all the way up and not fully transparent.
    bool shows(const char* name) const
    {
        for (QQuickItem* item = find(name); item; item = item->parentItem())
            if (!item->isVisible() || item->opacity() <= 0)
                return false;
        return find(name) != nullptr;
    }
    QString text(const char* name) const
    {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QString();
    }

    // Moves the fake clock and lets the views follow.
    void advance(double seconds)
    {
        time->advance(seconds);
        QCoreApplication::processEvents();
        // Parts a Loader let go of are deleted later; the event loop of the program would do it now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void key(Qt::Key key)
    {
        QTest::keyClick(&view.window(), key);
        QCoreApplication::processEvents();
    }
    void click(const char* name)
    {
        QQuickItem* item = find(name);
        ASSERT_TRUE(item) << name;
        view.click(item);
    }

    // Draws the window and writes it to renders/tour-<name>.png.
    QImage render(const QString& name)
    {
        const QImage image = view.render();
        const QString dir = QDir::current().filePath(QStringLiteral("renders"));
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(QStringLiteral("tour-") + name + QStringLiteral(".png")));
        return image;
    }

    // A point of an item in window pixels, where the window draws it: positioners lay out only
    // when the next frame is made, so the frame is made first.
    QPointF at(QQuickItem* item, QPointF point = {})
    {
        view.window().grabWindow();
        return item->mapToScene(point);
    }
};

} // namespace lumaret::testing
