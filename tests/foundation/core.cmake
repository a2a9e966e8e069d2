lumaret_test(foundation_core_tests LABEL foundation
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/WireTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AppSettingsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogTest.cpp
  LIBS lumaret_foundation)
