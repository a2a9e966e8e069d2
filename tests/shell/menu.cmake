# The status-bar menu: its rules as a table, the menu and the call router with the coaching
# controller, the alert window, and the tray item read over the session bus.
lumaret_test(shell_menu_state_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MenuStateTest.cpp
  LIBS lumaret_shell)

lumaret_test(shell_menu_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MenuBarControllerTest.cpp
  LIBS lumaret_shell lumaret_peers Qt6::Quick)

lumaret_test(shell_alert_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AlertWindowTest.cpp
  LIBS lumaret_shell lumaret_indicatorplugin Qt6::Quick)

# The tray item on a private X server and session bus, read by a stand-in watcher.
add_executable(shell_tray_probe ${CMAKE_CURRENT_LIST_DIR}/TrayProbe.cpp)
target_compile_options(shell_tray_probe PRIVATE ${LUMARET_WARNINGS})
target_link_libraries(shell_tray_probe PRIVATE lumaret_shell lumaret_indicatorplugin)
lumaret_test(shell_tray_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TrayTest.cpp
  LIBS lumaret_peers Qt6::DBus
  TIMEOUT 120)
add_dependencies(shell_tray_tests shell_tray_probe)
target_compile_definitions(shell_tray_tests PRIVATE LUMARET_TRAY_PROBE="$<TARGET_FILE:shell_tray_probe>")
