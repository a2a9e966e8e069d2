lumaret_test(session_socket_tests LABEL session
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/KeptAudioTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PauseTimeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamTransportTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SessionSocketTest.cpp
  LIBS lumaret_session lumaret_peers)
