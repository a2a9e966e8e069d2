# The home page: its rules on fake time, and the page offscreen against the backend's stand-in.
lumaret_test(mainwindow_home_tests SOURCES HomeRulesTest.cpp LIBS lumaret_mainwindow lumaret_peers)

lumaret_test(mainwindow_home_view_tests SOURCES HomeViewTest.cpp LIBS lumaret_mainwindow_views lumaret_peers)

lumaret_test(mainwindow_home_summary_tests SOURCES HomeSummaryTest.cpp LIBS lumaret_mainwindow_views lumaret_peers)
