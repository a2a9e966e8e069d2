/*
 * Joins onboarding to the main window with two callbacks: the tour one is set at once, the closing
 * one each time the returned function runs.
 */
#include "onboarding/OnboardingLaunch.h"

#include "mainwindow/MainWindowController.h"
#include "onboarding/OnboardingWindowController.h"
#include "onboarding/TourHooks.h"
#include "onboarding/TourModel.h"

namespace lumaret {

OnboardingLaunch::Open OnboardingLaunch::install(OnboardingWindowController& onboarding,
                                                 std::function<MainWindowController&()> mainWindow)
{
    onboarding.onTour = [mainWindow] {
        MainWindowController& window = mainWindow();
        window.model().setTour(TourHooks::make(QStringLiteral("onboarding")));
        window.show(MainWindowPage::practice(), true);
    };
    // The returned function keeps this bare pointer, so the controller must outlive every copy of
    // it.
    auto* target = &onboarding;
    return [target, mainWindow](const std::optional<OnboardingFlow::Step>& step) {
        target->onClose = [mainWindow] { mainWindow().show(std::nullopt, true); };
        target->show(step);
    };
}

} // namespace lumaret
