# The microphone level meter over the fake sound server.
lumaret_test(onboarding_meter_tests SOURCES MicLevelTest.cpp LIBS lumaret_onboarding)

# The meter on a private PulseAudio daemon (see tests/audio/PulseServer.h).
lumaret_test(onboarding_meter_pulse_tests
  SOURCES MicLevelPulseTest.cpp ../audio/PulseServer.cpp
  LIBS lumaret_onboarding
  TIMEOUT 120)

# The onboarding model over scripted sign-in, Google and calendar answers on a fake clock.
lumaret_test(onboarding_model_tests SOURCES OnboardingKit.h OnboardingModelTest.cpp LIBS lumaret_onboarding lumaret_peers)

# The screens rendered offscreen; pictures land in <build>/renders/onboarding-*.png.
lumaret_test(onboarding_screen_tests
  SOURCES ../indicator/ViewHarness.cpp OnboardingKit.h OnboardingViewTest.cpp
  LIBS lumaret_onboarding lumaret_onboardingplugin lumaret_mainwindow_views lumaret_shellplugin lumaret_peers)

# The screens over the program's own sign-in session and Google connection, against their
# stand-ins.
lumaret_test(onboarding_services_tests
  SOURCES ../indicator/ViewHarness.cpp OnboardingKit.h OnboardingServicesTest.cpp
  LIBS lumaret_onboarding lumaret_onboardingplugin lumaret_mainwindow_views lumaret_shellplugin lumaret_peers Qt6::Test)

# The window, its walk and the gallery.
lumaret_test(onboarding_window_tests
  SOURCES OnboardingKit.h OnboardingWindowTest.cpp
  LIBS lumaret_onboarding lumaret_onboardingplugin lumaret_mainwindow_views lumaret_shellplugin lumaret_peers)

# The built program's render switches.
lumaret_test(onboarding_program_tests SOURCES OnboardingProgramTest.cpp LIBS Qt6::Gui PROGRAM TIMEOUT 180)
