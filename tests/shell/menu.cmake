# The status-bar menu: its rules as a table, the menu and the call router with the coaching
# controller, the alert window, and the tray item read over the session bus.
lumaret_test(shell_menu_state_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MenuStateTest.cpp
  LIBS lumaret_shell)

lumaret_test(shell_menu_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MenuBarControllerTest.cpp
  LIBS lumaret_shell lumaret_peers Qt6::Quick)
