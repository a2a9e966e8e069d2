# The home page: its rules on fake time, and the page offscreen against the backend's stand-in.
lumaret_test(mainwindow_home_tests LABEL mainwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HomeRulesTest.cpp
  LIBS lumaret_mainwindow lumaret_peers)

lumaret_test(mainwindow_home_view_tests LABEL mainwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HomeViewTest.cpp
  LIBS lumaret_mainwindow lumaret_mainwindowplugin lumaret_historyplugin lumaret_indicatorplugin lumaret_peers Qt6::Quick)

lumaret_test(mainwindow_home_summary_tests LABEL mainwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HomeSummaryTest.cpp
  LIBS lumaret_mainwindow lumaret_mainwindowplugin lumaret_historyplugin lumaret_indicatorplugin lumaret_peers Qt6::Quick)
