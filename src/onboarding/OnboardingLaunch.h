#pragma once

#include "onboarding/OnboardingFlow.h"

#include <functional>
#include <optional>

namespace lumaret {

class MainWindowController;
class OnboardingWindowController;

namespace OnboardingLaunch {

// Opens onboarding at a step (none: the first-run start); when it closes the main window shows.
using Open = std::function<void(const std::optional<OnboardingFlow::Step>&)>;

// Fills the launch's onboarding: an accepted tour becomes the main window's "onboarding" tour on
// its practice page, the main window's setup offers open onboarding at their step, and every
// close brings the main window back. `mainWindow` makes the main window when there is none yet.
Open install(OnboardingWindowController& onboarding, std::function<MainWindowController&()> mainWindow);

} // namespace OnboardingLaunch
} // namespace lumaret
