# The update timing and the application's update operations, on fake time with a fake updater.
lumaret_test(shell_update_timing_tests SOURCES UpdateTimingTest.cpp LIBS lumaret_shell)

# What the update timing reads from the system, against a private X server and private buses.
lumaret_test(shell_update_readers_tests SOURCES UpdateReadersTest.cpp LIBS lumaret_platform Qt6::DBus)
