lumaret_test(session_socket_tests
  SOURCES KeptAudioTest.cpp PauseTimeTest.cpp StreamTransportTest.cpp SessionSocketTest.cpp
  LIBS lumaret_session lumaret_peers)

# Through an emulated network link, in real time: the test program moves into a network namespace
# of its own (it needs root and /dev/net/tun, or it skips).
lumaret_test(session_link_tests
  SOURCES LinkRoundTripTest.cpp
  LIBS lumaret_session lumaret_peers
  ENVIRONMENT LUMARET_PRIVATE_NETWORK=1
  TIMEOUT 480)
