#pragma once

// Scrolling a window as a person does, for view tests: wheel notches of 120 and a touchpad's pixel
// deltas as the desktop hands them to the program, with the event loop running in real time
// between them; the frames the window draws; the process's resident memory. Header-only.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace lumaret::testing {

// One wheel event at `at` (window coordinates), stamped with the time it is sent, as the platform
// stamps it. A mouse wheel gives only `angle`; a touchpad gives `pixels` as well.
inline void wheelAt(QQuickWindow& window, QPointF at, QPoint angle, QPoint pixels = {})
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    QWheelEvent event(at, window.mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false, Qt::MouseEventNotSynthesized, QPointingDevice::primaryPointingDevice());
    event.setTimestamp(quint64(clock.elapsed()));
    QCoreApplication::sendEvent(&window, &event);
}

// `count` notches of the wheel at `at` (negative: towards the end), `gapMs` apart with the event
// loop running; `between(i)` runs after notch i.
inline void turnWheel(QQuickWindow& window, QPointF at, int count, int gapMs = 100,
                      const std::function<void(int)>& between = {})
{
    for (int i = 0; i < std::abs(count); ++i) {
        wheelAt(window, at, QPoint(0, count > 0 ? 120 : -120));
        QTest::qWait(gapMs);
        if (between)
            between(i);
    }
}

// A touchpad stroke at `at`: `steps` events of `pixels` each (negative: towards the end), `gapMs`
// apart, as an X11 desktop sends them: pixel deltas with the angle alongside, no phases.
inline void stroke(QQuickWindow& window, QPointF at, int pixels, int steps, int gapMs = 16)
{
    for (int i = 0; i < steps; ++i) {
        wheelAt(window, at, QPoint(0, pixels * 8), QPoint(0, pixels));
        QTest::qWait(gapMs);
    }
}

// Drags a scroll bar's handle by `distance` (down when positive) with the pointer, in `steps`
// moves; `between()` runs after each (the window's layout, say).
inline void dragHandle(QQuickWindow& window, QQuickItem* bar, qreal distance, int steps = 8,
                       const std::function<void()>& between = {})
{
    auto* handle = bar->property("contentItem").value<QQuickItem*>();
    if (!handle)
        return;
    const QPointF from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2));
    // The pointer stays in the window; past the track's end the handle stays at it.
    const qreal to = std::clamp(from.y() + distance, 0.0, window.height() - 1.0);
    QTest::mousePress(&window, Qt::LeftButton, {}, from.toPoint());
    for (int step = 1; step <= steps; ++step) {
        QTest::mouseMove(&window, QPointF(from.x(), from.y() + (to - from.y()) * step / steps).toPoint());
        if (between)
            between();
    }
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPointF(from.x(), to).toPoint());
    if (between)
        between();
}

// Counts the frames a window draws from now on.
class FrameWatch {
public:
    explicit FrameWatch(QQuickWindow& window)
        : window_(&window)
    {
        since_.start();
        QObject::connect(&window, &QQuickWindow::frameSwapped, &context_, [this] {
            ++frames_;
            since_.restart();
        });
    }
    int frames() const { return frames_; }
    // Runs the event loop until the window has drawn no frame for `quietMs`; false when it keeps
    // drawing for `limitMs`.
    bool settle(int quietMs = 1000, int limitMs = 15000)
    {
        QElapsedTimer waited;
        waited.start();
        while (since_.elapsed() < quietMs) {
            if (waited.elapsed() > limitMs)
                return false;
            QTest::qWait(50);
        }
        return true;
    }

private:
    QObject context_;
    QPointer<QQuickWindow> window_;
    QElapsedTimer since_;
    int frames_ = 0;
};

// Down to a page's end as a user goes there: the handle of the page's scroll bar dragged to the
// end of its track, then the wheel turned over `list`; true once the window stops drawing.
inline bool scrollToEnd(QQuickWindow& window, QQuickItem* list, QQuickItem* bar)
{
    dragHandle(window, bar, 2000, 8, [&] { window.grabWindow(); });
    FrameWatch frames(window);
    turnWheel(window, list->mapToScene(QPointF(list->width() / 2, list->height() / 2)), -4, 100);
    return frames.settle();
}

// The process's resident memory in MiB (VmRSS); 0 where it cannot be read.
inline double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Memory a sanitizer holds on to (its quarantine of freed blocks) makes the resident size say
// nothing of what the program keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryMeasurable = false;
#else
constexpr bool kMemoryMeasurable = true;
#endif
#else
constexpr bool kMemoryMeasurable = true;
#endif

} // namespace lumaret::testing
