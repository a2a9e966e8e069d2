# Where a screen reader's characters, words, sentences and lines lie in a field's text, without a
# window.
lumaret_test(indicator_text_boundaries_tests SOURCES TextBoundariesTest.cpp LIBS lumaret_indicator)
