# The built program launched as a user would: "--start" with window images, the onboarding
# walk, and a second launch handing over its link.
lumaret_test(shell_program_tests SOURCES ProgramLaunchTest.cpp LIBS Qt6::Gui PROGRAM TIMEOUT 180)
target_compile_definitions(shell_program_tests PRIVATE LUMARET_BUILD_DIR="${PROJECT_BINARY_DIR}")
