# Whether a window is covered, on a private X server that the test starts: the window lives in a
# probe process on Qt's X11 platform and the test maps its own windows over it.
lumaret_test(platform_x11_cover_tests
  SOURCES X11CoverTest.cpp
  LIBS PkgConfig::XCB
  PROBE X11CoverProbe.cpp
  PROBE_LIBS lumaret_platform
  TIMEOUT 120)
