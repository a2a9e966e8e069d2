lumaret_test(foundation_client_tests
  SOURCES NorvaneClientPipelineTest.cpp NorvaneClientEndpointsTest.cpp HttpOnceTest.cpp
  LIBS lumaret_foundation lumaret_peers)
