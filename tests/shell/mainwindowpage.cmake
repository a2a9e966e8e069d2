# The main window's page and its JSON form.
lumaret_test(shell_main_window_page_tests SOURCES MainWindowPageTest.cpp LIBS lumaret_shell)
