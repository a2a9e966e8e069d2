#pragma once

// The main window's tour hooks, filled from the onboarding library at launch: the practice page's
// tours are TourModels, shown by TourView with TourCorner over the page.

#include <QString>

namespace lumaret {

class MainWindowModel;
class TourModel;

namespace TourHooks {

// A new tour started from `from` ("onboarding" or "tutorial_page"); the caller owns it.
TourModel* make(const QString& from);
// Makes the main window's tours with `make` and hands it the tour's page and corner. Before the
// window is made.
void install(MainWindowModel& model);

} // namespace TourHooks
} // namespace lumaret
