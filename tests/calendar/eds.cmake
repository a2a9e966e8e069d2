# The calendar store against a private Evolution Data Server (see PrivateEds.h).
lumaret_test(calendar_eds_tests SOURCES EdsCalendarStoreTest.cpp PrivateEds.cpp LIBS lumaret_calendar TIMEOUT 120)

lumaret_test(calendar_eds_absent_tests
  SOURCES EdsAbsentTest.cpp
  LIBS lumaret_platform
  ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumaret-no-bus")
