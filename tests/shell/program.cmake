# The built program launched as a user would: "--start" with window images, the onboarding
# walk, and a second launch handing over its link.
lumaret_test(shell_program_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramLaunchTest.cpp
  LIBS Qt6::Gui
  TIMEOUT 180)
add_dependencies(shell_program_tests lumaret)
target_compile_definitions(shell_program_tests PRIVATE LUMARET_PROGRAM="$<TARGET_FILE:lumaret>"
  LUMARET_BUILD_DIR="${PROJECT_BINARY_DIR}")
