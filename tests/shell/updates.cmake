# The update timing and the application's update operations, on fake time with a fake updater.
lumaret_test(shell_update_timing_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateTimingTest.cpp
  LIBS lumaret_shell)
