# The call page's rules and action state without rendering, and its views rendered offscreen on a
# fake clock; the pictures land in renders/ beside the test program.
lumaret_test(history_view_tests
  SOURCES ../indicator/ViewHarness.cpp CallPageRulesTest.cpp CallPageViewTest.cpp
  LIBS lumaret_history lumaret_historyplugin lumaret_indicator lumaret_indicatorplugin Qt6::Quick Qt6::Test
  INCLUDE_DIRECTORIES ${CMAKE_CURRENT_LIST_DIR}/../indicator)

# The call screen's view over the real screen and history, against the backend's stand-in.
lumaret_test(history_screen_view_tests
  SOURCES ../indicator/ViewHarness.cpp CallScreenViewTest.cpp
  LIBS lumaret_history lumaret_historyplugin lumaret_indicatorplugin lumaret_peers Qt6::Quick Qt6::Test
  INCLUDE_DIRECTORIES ${CMAKE_CURRENT_LIST_DIR}/../indicator)
