# The calendar store against a private Evolution Data Server (see PrivateEds.h).
lumaret_test(calendar_eds_tests SOURCES EdsCalendarStoreTest.cpp PrivateEds.cpp LIBS lumaret_calendar TIMEOUT 120)

lumaret_test(calendar_eds_absent_tests
  SOURCES EdsAbsentTest.cpp
  LIBS lumaret_platform
  ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumaret-no-bus")

# A private bus without the calendar service, which GLib's session bus must be from the start of
# the process.
lumaret_test(calendar_eds_missing_tests SOURCES EdsMissingTest.cpp LIBS lumaret_calendar TIMEOUT 60)

# Going away while the calendar server hangs; it starts itself again as the process that ends.
lumaret_test(calendar_eds_quit_tests SOURCES EdsQuitTest.cpp PrivateEds.cpp LIBS lumaret_calendar TIMEOUT 240)
