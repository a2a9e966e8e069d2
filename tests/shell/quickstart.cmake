# The quick-start panel and its view on fake screens, fake clicks, fake sources and fake time,
# against the backend stand-in; renders land in shell-views/.
lumaret_test(shell_quickstart_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QuickStartTest.cpp
  LIBS lumaret_shell lumaret_shellplugin lumaret_indicatorplugin lumaret_peers Qt6::Quick Qt6::Test)

# A click elsewhere on a private X server: the panel runs in its own process on Qt's X11
# platform, and the test clicks through the XTest extension.
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst x11)
add_executable(shell_quickstart_x11_probe ${CMAKE_CURRENT_LIST_DIR}/QuickStartX11Probe.cpp)
target_compile_options(shell_quickstart_x11_probe PRIVATE ${LUMARET_WARNINGS})
target_link_libraries(shell_quickstart_x11_probe PRIVATE lumaret_shell lumaret_shellplugin lumaret_indicatorplugin)
lumaret_test(shell_quickstart_x11_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QuickStartX11Test.cpp
  LIBS PkgConfig::XTST
  TIMEOUT 120)
add_dependencies(shell_quickstart_x11_tests shell_quickstart_x11_probe)
target_compile_definitions(shell_quickstart_x11_tests PRIVATE
  LUMARET_QUICKSTART_PROBE="$<TARGET_FILE:shell_quickstart_x11_probe>")
