# The private services tests start end with their test program, however it ends (see
# support/Supervisor.h): the program runs itself with every kind of service and is killed.
lumaret_test(platform_service_tree_tests
  SOURCES ServiceTreeTest.cpp ../calendar/PrivateEds.cpp ../audio/PulseServer.cpp
  LIBS lumaret_platform Qt6::DBus
  TIMEOUT 240)
