# The main window's model, view state and sizing rules on fake time with scripted stores.
lumaret_test(mainwindow_model_tests LABEL mainwindow
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainViewStateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowRoomTest.cpp
  LIBS lumaret_mainwindow lumaret_peers)
