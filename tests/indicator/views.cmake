# The dial, rows and small controls rendered offscreen on a fake clock.
lumaret_test(indicator_view_tests
  SOURCES ViewHarness.cpp DialViewTest.cpp ControlsViewTest.cpp RowsViewTest.cpp LookViewTest.cpp
  LIBS lumaret_indicator lumaret_indicatorplugin Qt6::Quick Qt6::Test)
