# The floating panel and the call prompt on fake screens and a fake clock, rendered offscreen.
lumaret_test(indicator_panel_tests LABEL indicator
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ViewHarness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PanelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallPromptTest.cpp
  LIBS lumaret_indicator lumaret_indicatorplugin lumaret_peers Qt6::Quick Qt6::Test)
