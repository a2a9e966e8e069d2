# The update timing and the application's update operations, on fake time with a fake updater.
lumaret_test(shell_update_timing_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateTimingTest.cpp
  LIBS lumaret_shell)

# What the update timing reads from the system, against a private X server and private buses.
lumaret_test(shell_update_readers_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateReadersTest.cpp
  LIBS lumaret_platform Qt6::DBus)
