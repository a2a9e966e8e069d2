lumaret_test(platform_core_tests LABEL platform
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DefaultsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SchedulerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlatformMiscTest.cpp
  LIBS lumaret_platform)
