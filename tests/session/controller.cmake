lumaret_test(session_controller_tests LABEL session
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CoachControllerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureSupervisionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallAudioTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ControllerStreamTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerMessagesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AfterCallTest.cpp
  LIBS lumaret_session lumaret_peers)
