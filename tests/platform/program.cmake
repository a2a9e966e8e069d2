# The built program itself, started as its own process.
lumaret_test(platform_program_tests LABEL platform
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cpp
  LIBS lumaret_platform
  TIMEOUT 120)
add_dependencies(platform_program_tests lumaret)
target_compile_definitions(platform_program_tests PRIVATE LUMARET_PROGRAM="$<TARGET_FILE:lumaret>")
