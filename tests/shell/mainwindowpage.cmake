# The main window's page and its JSON form.
lumaret_test(shell_main_window_page_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainWindowPageTest.cpp
  LIBS lumaret_shell)
