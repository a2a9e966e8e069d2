lumaret_test(foundation_client_tests LABEL foundation
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NorvaneClientPipelineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NorvaneClientEndpointsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HttpOnceTest.cpp
  LIBS lumaret_foundation lumaret_peers)
