# The practice conversation and the tour's script on a fake clock with a recording analytics.
lumaret_test(onboarding_tour_tests SOURCES PracticeModelTest.cpp TourModelTest.cpp TourRulesTest.cpp LIBS lumaret_onboarding)

# The tour and practice views rendered offscreen at fixed instants of a fake clock.
lumaret_test(onboarding_tour_view_tests
  SOURCES ../indicator/ViewHarness.cpp TourViewKit.h PracticeViewTest.cpp TourViewTest.cpp
  LIBS lumaret_onboarding lumaret_onboardingplugin lumaret_historyplugin lumaret_indicatorplugin Qt6::Quick Qt6::Test)

# The tour in the main window, through the hooks the onboarding library fills at launch.
lumaret_test(onboarding_tour_window_tests
  SOURCES TourInWindowTest.cpp
  LIBS lumaret_onboarding lumaret_onboardingplugin lumaret_mainwindow_views lumaret_peers)
