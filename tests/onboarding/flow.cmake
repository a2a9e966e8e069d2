# The onboarding flow's transitions and the meetings offered for marking.
lumaret_test(onboarding_flow_tests SOURCES OnboardingFlowTest.cpp LIBS lumaret_onboarding_flow)
