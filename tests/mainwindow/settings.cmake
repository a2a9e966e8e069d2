# The settings page: its sections against the sign-in session, the calendar owners and the user
# defaults, offscreen.
lumaret_test(mainwindow_settings_tests LABEL mainwindow
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SettingsAccountTest.cpp
  LIBS lumaret_mainwindow lumaret_mainwindowplugin lumaret_historyplugin lumaret_indicatorplugin lumaret_peers Qt6::Quick Qt6::Test)

lumaret_test(mainwindow_settings_calendar_tests LABEL mainwindow
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SettingsCalendarTest.cpp
  LIBS lumaret_mainwindow lumaret_mainwindowplugin lumaret_historyplugin lumaret_indicatorplugin lumaret_peers Qt6::Quick Qt6::Test)

lumaret_test(mainwindow_settings_coaching_tests LABEL mainwindow
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SettingsCoachingTest.cpp
  LIBS lumaret_mainwindow lumaret_mainwindowplugin lumaret_historyplugin lumaret_indicatorplugin lumaret_peers Qt6::Quick Qt6::Test)

lumaret_test(mainwindow_settings_route_tests LABEL mainwindow
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SettingsRouteTest.cpp
  LIBS lumaret_mainwindow lumaret_mainwindowplugin lumaret_historyplugin lumaret_indicatorplugin lumaret_peers Qt6::Quick Qt6::Test)
