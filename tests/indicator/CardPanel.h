#pragma once

// The indicator panel hosting the real card over a model of the test's, on a fake main screen
// and fake time.

#include "indicator/IndicatorPanel.h"
#include "session/IndicatorModel.h"
#include "support/FakeTime.h"
#include "support/TestEnvironment.h"

#include <QQuickItem>

#include <cmath>
#include <memory>

namespace lumaret::testing {

struct CardPanel {
    ScopedFakeTime time; // first: outlives the controller's timers
    FakeWindowSystem windows;
    IndicatorModel model;
    std::unique_ptr<IndicatorPanelController> controller;
    WindowSystem* previousWindows = nullptr;

    explicit CardPanel(QList<ScreenInfo> screens = {ScreenInfo{QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055), true}})
    {
        resetDefaults();
        windows.screenList = std::move(screens);
        // Tips find their screen through the shared window system: the panel's screens.
        previousWindows = WindowSystem::setShared(&windows);
        controller = std::make_unique<IndicatorPanelController>(model, windows);
    }
    ~CardPanel()
    {
        controller.reset();
        WindowSystem::setShared(previousWindows);
    }
    CardPanel(const CardPanel&) = delete;
    CardPanel& operator=(const CardPanel&) = delete;
    // The card's size now, whole points.
    QSize cardSize() const
    {
        return {int(std::ceil(controller->root()->implicitWidth())), int(std::ceil(controller->root()->implicitHeight()))};
    }
};

} // namespace lumaret::testing
