# Starts its own D-Bus session bus and gnome-keyring, and ends the bus under the test.
lumaret_test(platform_session_bus_tests
  SOURCES SessionBusTest.cpp ../foundation/PrivateKeyring.cpp
  LIBS lumaret_platform lumaret_peers Qt6::DBus
  TIMEOUT 120)

# A private bus of its own, which GLib's session bus must be from the start of the process.
lumaret_test(platform_bus_presence_tests SOURCES BusPresenceTest.cpp LIBS lumaret_platform Qt6::DBus)
