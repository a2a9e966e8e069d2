# The desktop's reduce-motion wish, read through the settings portal on a private bus.
lumaret_test(platform_motion_tests SOURCES MotionPreferenceTest.cpp LIBS lumaret_platform Qt6::DBus)
