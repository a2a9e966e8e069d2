lumaret_test(foundation_client_tests LABEL foundation
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NorvaneClientPipelineTest.cpp
  LIBS lumaret_foundation lumaret_peers)
