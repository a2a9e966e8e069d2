lumaret_test(session_controller_tests LABEL session
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CoachControllerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureSupervisionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallAudioTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ControllerStreamTest.cpp
  LIBS lumaret_session lumaret_peers)
