# The settings page: its sections against the sign-in session, the calendar owners and the user
# defaults, offscreen.
lumaret_test(mainwindow_settings_tests SOURCES SettingsAccountTest.cpp LIBS lumaret_mainwindow_views lumaret_peers)

lumaret_test(mainwindow_settings_calendar_tests SOURCES SettingsCalendarTest.cpp LIBS lumaret_mainwindow_views lumaret_peers)

lumaret_test(mainwindow_settings_coaching_tests SOURCES SettingsCoachingTest.cpp LIBS lumaret_mainwindow_views lumaret_peers)

lumaret_test(mainwindow_settings_route_tests SOURCES SettingsRouteTest.cpp LIBS lumaret_mainwindow_views lumaret_peers)
