# The quick-start panel and its view on fake screens, fake clicks, fake sources and fake time,
# against the backend stand-in; renders land in shell-views/.
lumaret_test(shell_quickstart_tests
  SOURCES QuickStartTest.cpp
  LIBS lumaret_shell lumaret_shellplugin lumaret_indicatorplugin lumaret_peers Qt6::Quick Qt6::Test)

# A click elsewhere on a private X server: the panel runs in its own process on Qt's X11
# platform, and the test clicks through the XTest extension.
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst x11)
lumaret_test(shell_quickstart_x11_tests
  SOURCES QuickStartX11Test.cpp
  LIBS PkgConfig::XTST
  PROBE QuickStartX11Probe.cpp
  PROBE_LIBS lumaret_shell lumaret_shellplugin lumaret_indicatorplugin
  TIMEOUT 120)
