# The calendar watcher and the user's meeting notes and goals.
# A program of its own (see google.cmake).
lumaret_test(calendar_watcher_tests
  SOURCES WatcherTest.cpp MeetingNotesTest.cpp
  LIBS lumaret_calendar lumaret_peers
  GROUP watcher)

# The watcher over a private Evolution Data Server (see PrivateEds.h).
lumaret_test(calendar_watcher_eds_tests
  SOURCES WatcherEdsTest.cpp PrivateEds.cpp
  LIBS lumaret_calendar lumaret_peers
  TIMEOUT 120
  GROUP watcher)
