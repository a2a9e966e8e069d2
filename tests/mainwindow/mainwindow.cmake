# The main window's model, view state and sizing rules on fake time with scripted stores.
lumaret_test(mainwindow_model_tests LABEL mainwindow
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainViewStateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowRoomTest.cpp
  LIBS lumaret_mainwindow lumaret_peers)

# Deleting a past call against the backend's stand-in.
lumaret_test(mainwindow_delete_tests LABEL mainwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeleteCallTest.cpp
  LIBS lumaret_mainwindow lumaret_peers)

# The window and its views, offscreen.
lumaret_test(mainwindow_view_tests LABEL mainwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainViewTest.cpp
  LIBS lumaret_mainwindow lumaret_mainwindowplugin lumaret_historyplugin lumaret_indicatorplugin lumaret_peers Qt6::Quick)

# The building blocks of the pages.
lumaret_test(mainwindow_blocks_tests LABEL mainwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BuildingBlocksTest.cpp
  LIBS lumaret_mainwindow lumaret_mainwindowplugin lumaret_historyplugin lumaret_indicatorplugin Qt6::Quick Qt6::Test)

# The built program opens the window and keeps its frame.
lumaret_test(mainwindow_program_tests LABEL mainwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainWindowProgramTest.cpp
  LIBS lumaret_platform
  TIMEOUT 120)
add_dependencies(mainwindow_program_tests lumaret)
target_compile_definitions(mainwindow_program_tests PRIVATE LUMARET_PROGRAM="$<TARGET_FILE:lumaret>")

# The window over the real call screen and transcript drawer.
lumaret_test(mainwindow_call_tests LABEL mainwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainViewCallTest.cpp
  LIBS lumaret_mainwindow lumaret_mainwindowplugin lumaret_historyplugin lumaret_indicatorplugin lumaret_peers Qt6::Quick)
