# The floating panel and the call prompt on fake screens and a fake clock, rendered offscreen.
lumaret_test(indicator_panel_tests
  SOURCES ViewHarness.cpp PanelTest.cpp CallPromptTest.cpp
  LIBS lumaret_indicator lumaret_indicatorplugin lumaret_peers Qt6::Quick Qt6::Test)

# The panel on a private X server that the test starts, the test acting as the window manager.
if(NOT TARGET PkgConfig::XTST)
  pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst x11)
endif()
lumaret_test(indicator_x11_tests
  SOURCES X11PanelTest.cpp
  LIBS lumaret_platform PkgConfig::XCB PkgConfig::XTST
  PROBE X11PanelProbe.cpp
  PROBE_LIBS lumaret_indicator lumaret_indicatorplugin
  TIMEOUT 300)

# The panel's tips under a window manager on a private X server, the pointer moved and clicked
# through XTest.
lumaret_test(indicator_x11_tip_tests
  SOURCES X11TipTest.cpp
  LIBS PkgConfig::XTST
  PROBE X11TipProbe.cpp
  PROBE_LIBS lumaret_indicator lumaret_indicatorplugin
  TIMEOUT 120)
