# The Google calendar connection and reader against the Google stand-in on 127.0.0.1.
# GoogleTestKit.h and WatcherKit.h each have an attendee() of their own, and both use the
# lumaret::AnalyticsProbe of tests/support, which ClassifierTest.cpp defines otherwise: the Google
# tests and the watcher's have programs of their own.
lumaret_test(calendar_google_tests SOURCES GoogleCalendarTest.cpp LIBS lumaret_calendar lumaret_peers GROUP google)

# The Google record in a private gnome-keyring on its own D-Bus session bus; never the user's.
lumaret_test(calendar_google_keyring_tests
  SOURCES GoogleKeyringTest.cpp ../foundation/PrivateKeyring.cpp
  LIBS lumaret_calendar lumaret_peers Qt6::DBus
  TIMEOUT 120
  GROUP google)
