# The practice conversation and the tour's script on a fake clock with a recording analytics.
lumaret_test(onboarding_tour_tests LABEL onboarding
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PracticeModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TourModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TourRulesTest.cpp
  LIBS lumaret_onboarding)

# The tour and practice views rendered offscreen at fixed instants of a fake clock.
lumaret_test(onboarding_tour_view_tests LABEL onboarding
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/indicator/ViewHarness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TourViewKit.h
    ${CMAKE_CURRENT_LIST_DIR}/PracticeViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TourViewTest.cpp
  LIBS lumaret_onboarding lumaret_onboardingplugin lumaret_historyplugin lumaret_indicatorplugin Qt6::Quick Qt6::Test)

# The tour in the main window, through the hooks the onboarding library fills at launch.
lumaret_test(onboarding_tour_window_tests LABEL onboarding
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TourInWindowTest.cpp
  LIBS lumaret_onboarding lumaret_onboardingplugin lumaret_mainwindowplugin lumaret_historyplugin lumaret_indicatorplugin
       lumaret_peers Qt6::Quick Qt6::Test)
