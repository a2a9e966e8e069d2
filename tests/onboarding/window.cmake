# The microphone level meter over the fake sound server.
lumaret_test(onboarding_meter_tests LABEL onboarding
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MicLevelTest.cpp
  LIBS lumaret_onboarding)

# The meter on a private PulseAudio daemon (see tests/audio/PulseServer.h).
lumaret_test(onboarding_meter_pulse_tests LABEL onboarding
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MicLevelPulseTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/audio/PulseServer.cpp
  LIBS lumaret_onboarding
  TIMEOUT 120)

# The onboarding model over scripted sign-in, Google and calendar answers on a fake clock.
lumaret_test(onboarding_model_tests LABEL onboarding
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/OnboardingKit.h
    ${CMAKE_CURRENT_LIST_DIR}/OnboardingModelTest.cpp
  LIBS lumaret_onboarding lumaret_peers)

# The screens rendered offscreen; pictures land in <build>/renders/onboarding-*.png.
lumaret_test(onboarding_screen_tests LABEL onboarding
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/indicator/ViewHarness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OnboardingKit.h
    ${CMAKE_CURRENT_LIST_DIR}/OnboardingViewTest.cpp
  LIBS lumaret_onboarding lumaret_onboardingplugin lumaret_mainwindowplugin lumaret_historyplugin lumaret_indicatorplugin
       lumaret_shellplugin lumaret_peers Qt6::Quick Qt6::Test)

# The screens over the program's own sign-in session and Google connection, against their
# stand-ins.
lumaret_test(onboarding_services_tests LABEL onboarding
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/indicator/ViewHarness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OnboardingKit.h
    ${CMAKE_CURRENT_LIST_DIR}/OnboardingServicesTest.cpp
  LIBS lumaret_onboarding lumaret_onboardingplugin lumaret_mainwindowplugin lumaret_historyplugin lumaret_indicatorplugin
       lumaret_shellplugin lumaret_peers Qt6::Quick Qt6::Test)

# The window, its walk and the gallery.
lumaret_test(onboarding_window_tests LABEL onboarding
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/OnboardingKit.h
    ${CMAKE_CURRENT_LIST_DIR}/OnboardingWindowTest.cpp
  LIBS lumaret_onboarding lumaret_onboardingplugin lumaret_mainwindowplugin lumaret_historyplugin lumaret_indicatorplugin
       lumaret_shellplugin lumaret_peers Qt6::Quick Qt6::Test)

# The built program's render switches.
lumaret_test(onboarding_program_tests LABEL onboarding
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OnboardingProgramTest.cpp
  LIBS Qt6::Gui
  TIMEOUT 180)
add_dependencies(onboarding_program_tests lumaret)
target_compile_definitions(onboarding_program_tests PRIVATE LUMARET_PROGRAM="$<TARGET_FILE:lumaret>")
