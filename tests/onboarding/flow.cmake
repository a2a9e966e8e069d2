# The onboarding flow's transitions and the meetings offered for marking.
lumaret_test(onboarding_flow_tests LABEL onboarding
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OnboardingFlowTest.cpp
  LIBS lumaret_onboarding_flow)
