# Where a screen reader's characters, words, sentences and lines lie in a field's text, without a
# window.
lumaret_test(indicator_text_boundaries_tests SOURCES TextBoundariesTest.cpp LIBS lumaret_indicator)

# The node a screen reader reads a field or editor through, counting characters as AT-SPI does.
lumaret_test(indicator_field_node_tests
  SOURCES ViewHarness.cpp AccessibleFieldsTest.cpp
  LIBS lumaret_indicator lumaret_indicatorplugin Qt6::Quick Qt6::Test)
