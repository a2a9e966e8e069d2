#pragma once

// Windows made on demand in the program's one engine: each opening builds its view there, and a
// closed window leaves none of its items behind.

#include "indicator/ViewEngine.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <functional>

namespace lumaret::testing {

// Opens (`open` returns the window's view) and closes (`close` also lets deferred deletions run)
// the window three times in `views`.
inline void expectBuiltInAndFreedFrom(ViewEngine& views, const std::function<QQuickItem*()>& open,
                                      const std::function<void()>& close)
{
    const auto held = [&] { return views.engine().findChildren<QObject*>().size(); };
    qsizetype before = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // What the engine makes for itself on first use stays: count from the second window.
        if (i == 1)
            before = held();
        QPointer<QQuickItem> view = open();
        ASSERT_TRUE(view);
        EXPECT_EQ(qmlEngine(view), &views.engine());
        close();
        EXPECT_FALSE(view);
    }
    EXPECT_EQ(held(), before);
}

} // namespace lumaret::testing
