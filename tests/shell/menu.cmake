# The status-bar menu: its rules as a table, the menu and the call router with the coaching
# controller, the alert window, and the tray item read over the session bus.
lumaret_test(shell_menu_state_tests SOURCES MenuStateTest.cpp LIBS lumaret_shell)

lumaret_test(shell_menu_tests SOURCES MenuBarControllerTest.cpp LIBS lumaret_shell lumaret_peers Qt6::Quick)

lumaret_test(shell_alert_tests SOURCES AlertWindowTest.cpp LIBS lumaret_shell lumaret_indicatorplugin lumaret_mainwindow_views lumaret_peers Qt6::Quick)

# The tray item on a private X server and session bus, read by a stand-in watcher.
lumaret_test(shell_tray_tests
  SOURCES TrayTest.cpp
  LIBS lumaret_peers Qt6::DBus
  PROBE TrayProbe.cpp
  PROBE_LIBS lumaret_shell lumaret_indicatorplugin
  TIMEOUT 120)

# Local development in the menu: the switch, the address dialogs, the health check, a local start.
lumaret_test(shell_local_development_tests
  SOURCES LocalDevelopmentTest.cpp
  LIBS lumaret_shell lumaret_peers lumaret_indicatorplugin Qt6::Quick)
