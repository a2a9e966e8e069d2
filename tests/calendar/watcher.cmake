# The calendar watcher and the user's meeting notes and goals.
lumaret_test(calendar_watcher_tests
  SOURCES WatcherTest.cpp MeetingNotesTest.cpp
  LIBS lumaret_calendar lumaret_peers)

# The watcher over a private Evolution Data Server (see PrivateEds.h).
lumaret_test(calendar_watcher_eds_tests
  SOURCES WatcherEdsTest.cpp PrivateEds.cpp
  LIBS lumaret_calendar lumaret_peers
  TIMEOUT 120)
