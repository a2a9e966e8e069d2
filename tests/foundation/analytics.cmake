lumaret_test(foundation_analytics_tests LABEL foundation
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AnalyticsTest.cpp
  LIBS lumaret_foundation lumaret_peers)
