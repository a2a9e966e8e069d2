#pragma once

// The demo: a fixed, endlessly repeating script of indicator states played into the shared
// indicator model, with no call, audio or server behind it. Beside it, the snapshot gallery: the
// indicator in every state worth reviewing, drawn into one PNG image.

#include "platform/Scheduler.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QQmlEngine;
class QQuickItem;

namespace lumaret {

class IndicatorModel;

class DemoMode {
public:
    // Starts nothing.
    explicit DemoMode(IndicatorModel& model);
    ~DemoMode();
    DemoMode(const DemoMode&) = delete;
    DemoMode& operator=(const DemoMode&) = delete;

    // Plays the script from its first step; nothing when already running. Takes over the model's
    // Next, Pause and Stop callbacks.
    void start();
    // Ends a running cycle and returns the indicator to idle; on a demo that is not running only
    // drops a leftover timer. The callbacks stay.
    void stop();
    bool isRunning() const { return isRunning_; }

    // Writes the gallery as a PNG at two pixels per point to `path`, replacing any file there.
    // Silent on every failure. Main thread.
    static void writeSnapshot(const QString& path);
    // Draws any scene the same way (two pixels per point, offscreen) into a PNG; silent on failure.
    static void saveScene(QQuickItem& scene, const QString& path);
    // The gallery scene, built on `engine` (which gets the icon images); the caller owns it. Each
    // state cell is an item named "cell" with its own `cellModel`; the columns are named
    // "column1" to "column3".
    static QQuickItem* snapshotScene(QQmlEngine& engine);

private:
    struct Step {
        double duration; // seconds the step's state is held
        std::function<void(IndicatorModel&)> apply;
    };
    static std::vector<Step> script();
    void advance();

    IndicatorModel& model_;
    TimerId timer_ = 0;
    qint64 step_ = 0;
    bool isRunning_ = false;
    const std::vector<Step> steps_;
    // Closures hold the demo weakly through this.
    std::shared_ptr<DemoMode*> self_;
};

} // namespace lumaret
