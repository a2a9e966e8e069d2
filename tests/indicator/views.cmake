# The dial, rows and small controls rendered offscreen on a fake clock.
lumaret_test(indicator_view_tests
  SOURCES ViewHarness.cpp DialViewTest.cpp ControlsViewTest.cpp RowsViewTest.cpp LookViewTest.cpp TabFocusViewTest.cpp
  LIBS lumaret_indicator lumaret_indicatorplugin Qt6::Quick Qt6::Test)

# The same views, and the cards as drawn over their windows, at two device pixels per point.
lumaret_test(indicator_scaled_view_tests
  SOURCES ViewHarness.cpp ScaledViewTest.cpp DrawnCardTest.cpp
  LIBS lumaret_indicator lumaret_indicatorplugin Qt6::Quick Qt6::Test
  ENVIRONMENT QT_SCALE_FACTOR=2)
