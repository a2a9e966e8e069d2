# The calendar-day watcher on fake time.
lumaret_test(platform_day_watcher_tests SOURCES DayWatcherTest.cpp LIBS lumaret_platform)
