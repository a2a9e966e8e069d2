lumaret_test(foundation_records_tests LABEL foundation
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RecordsLiveMessagesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordsCallTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordsCreationTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordsServiceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordsFuzzTest.cpp
  LIBS lumaret_foundation)
# The tables build records with designated initializers that leave the other fields at their
# defaults on purpose; GCC 12 flags that.
target_compile_options(foundation_records_tests PRIVATE -Wno-missing-field-initializers)
