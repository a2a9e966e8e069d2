# The calendar store against a private Evolution Data Server (see PrivateEds.h).
lumaret_test(calendar_eds_tests LABEL calendar
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EdsCalendarStoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PrivateEds.cpp
  LIBS lumaret_calendar
  TIMEOUT 120)

lumaret_test(calendar_eds_absent_tests LABEL calendar
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EdsAbsentTest.cpp
  LIBS lumaret_platform
  ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumaret-no-bus")
