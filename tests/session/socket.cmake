lumaret_test(session_socket_tests
  SOURCES KeptAudioTest.cpp PauseTimeTest.cpp StreamTransportTest.cpp SessionSocketTest.cpp
  LIBS lumaret_session lumaret_peers)
