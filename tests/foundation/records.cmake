lumaret_test(foundation_records_tests LABEL foundation
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RecordsLiveMessagesTest.cpp
  LIBS lumaret_foundation)
