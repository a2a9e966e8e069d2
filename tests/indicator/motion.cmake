# The dial's motion, the needle's spring, the pulses and the palette, without rendering.
lumaret_test(indicator_motion_tests SOURCES MotionTest.cpp LIBS lumaret_indicator)
