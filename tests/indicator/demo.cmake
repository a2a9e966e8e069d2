# The demo on a fake clock, the snapshot gallery and the status-bar icon, and the program
# launched with "--snapshot" and "--demo".
lumaret_test(indicator_demo_tests
  SOURCES ViewHarness.cpp DemoTest.cpp GalleryTest.cpp LaunchTest.cpp
  LIBS lumaret_indicator lumaret_indicatorplugin Qt6::Quick Qt6::Test
  PROGRAM TIMEOUT 180)
