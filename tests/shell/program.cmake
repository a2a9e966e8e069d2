# The built program launched as a user would: a second launch handing over its link, the
# hand-over socket against another user (the probe), and the switches it answers without starting.
lumaret_test(shell_program_tests SOURCES ProgramLaunchTest.cpp LIBS Qt6::Gui PROGRAM TIMEOUT 300
  PROBE InstanceSocketProbe.cpp)
# "--start" with window images and the onboarding walk, which run on the program's own clock.
lumaret_test(shell_program_images_tests SOURCES ProgramImagesTest.cpp LIBS Qt6::Gui PROGRAM TIMEOUT 300)

# Many copies of the built program launched at once, with links: none becomes a second copy while
# another holds the lock, one copy stays, every link reaches it; and the copies still meet when the
# temporary folder's meeting place is taken or the lock cannot be made.
lumaret_test(shell_launch_burst_tests SOURCES LaunchBurstTest.cpp LIBS Qt6::Gui PROGRAM TIMEOUT 900)
