# The Google calendar connection and reader against the Google stand-in on 127.0.0.1.
lumaret_test(calendar_google_tests LABEL calendar
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GoogleCalendarTest.cpp
  LIBS lumaret_calendar lumaret_peers)

# The Google record in a private gnome-keyring on its own D-Bus session bus; never the user's.
lumaret_test(calendar_google_keyring_tests LABEL calendar
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GoogleKeyringTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/foundation/PrivateKeyring.cpp
  LIBS lumaret_calendar lumaret_peers Qt6::DBus
  TIMEOUT 120)
