# The calendar-day watcher on fake time.
lumaret_test(platform_day_watcher_tests LABEL platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DayWatcherTest.cpp
  LIBS lumaret_platform)
