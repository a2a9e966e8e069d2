lumaret_test(session_controller_tests
  SOURCES CoachControllerTest.cpp CaptureSupervisionTest.cpp CallAudioTest.cpp ControllerStreamTest.cpp
    ServerMessagesTest.cpp AfterCallTest.cpp
  LIBS lumaret_session lumaret_peers)
