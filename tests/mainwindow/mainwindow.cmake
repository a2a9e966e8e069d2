# The main window's model, view state and sizing rules on fake time with scripted stores.
lumaret_test(mainwindow_model_tests
  SOURCES MainWindowModelTest.cpp MainViewStateTest.cpp WindowRoomTest.cpp
  LIBS lumaret_mainwindow lumaret_peers)

# Deleting a past call against the backend's stand-in.
lumaret_test(mainwindow_delete_tests SOURCES DeleteCallTest.cpp LIBS lumaret_mainwindow lumaret_peers)

# The window and its views, offscreen.
lumaret_test(mainwindow_view_tests SOURCES MainViewTest.cpp LIBS lumaret_mainwindow_views lumaret_peers)

# The building blocks of the pages.
lumaret_test(mainwindow_blocks_tests SOURCES BuildingBlocksTest.cpp LIBS lumaret_mainwindow_views)

# The built program opens the window and keeps its frame.
lumaret_test(mainwindow_program_tests SOURCES MainWindowProgramTest.cpp LIBS lumaret_platform PROGRAM TIMEOUT 120)

# The window over the real call screen and transcript drawer.
lumaret_test(mainwindow_call_tests SOURCES MainViewCallTest.cpp LIBS lumaret_mainwindow_views lumaret_peers)

# The window from the keyboard alone while a screen reader listens, over the real stores.
lumaret_test(mainwindow_tab_stop_tests
  SOURCES TabStopsTest.cpp
  LIBS lumaret_mainwindow_views lumaret_meetingsplugin lumaret_peers
  ENVIRONMENT "TZ=UTC;LC_ALL=C")
