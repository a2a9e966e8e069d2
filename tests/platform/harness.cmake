# The test programs' own rules: a test that skipped fails a CI run.
lumaret_test(platform_skipped_tests
  SOURCES SkippedTestsTest.cpp
  DEFINITIONS LUMARET_CTEST="${CMAKE_CTEST_COMMAND}")
