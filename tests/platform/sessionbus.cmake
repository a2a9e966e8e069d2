# Starts its own D-Bus session bus and gnome-keyring, and ends the bus under the test.
lumaret_test(platform_session_bus_tests
  SOURCES SessionBusTest.cpp ../foundation/PrivateKeyring.cpp
  LIBS lumaret_platform lumaret_peers Qt6::DBus
  TIMEOUT 120)
