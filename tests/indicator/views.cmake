# The dial, rows and small controls rendered offscreen on a fake clock.
lumaret_test(indicator_view_tests LABEL indicator
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ViewHarness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DialViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ControlsViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RowsViewTest.cpp
  LIBS lumaret_indicator lumaret_indicatorplugin Qt6::Quick Qt6::Test)
