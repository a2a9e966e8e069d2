# The dial's motion, the needle's spring, the pulses and the palette, without rendering.
lumaret_test(indicator_motion_tests LABEL indicator
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MotionTest.cpp
  LIBS lumaret_indicator)
