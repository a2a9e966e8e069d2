# The calendar watcher and the user's meeting notes and goals. Local days are New York's, so a
# day does not end at midnight UTC.
lumaret_test(calendar_watcher_tests LABEL calendar
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/WatcherTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeetingNotesTest.cpp
  LIBS lumaret_calendar lumaret_peers
  ENVIRONMENT "TZ=America/New_York")

# The watcher over a private Evolution Data Server (see PrivateEds.h).
lumaret_test(calendar_watcher_eds_tests LABEL calendar
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/WatcherEdsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PrivateEds.cpp
  LIBS lumaret_calendar lumaret_peers
  TIMEOUT 120
  ENVIRONMENT "TZ=America/New_York")
