# The card's choices without rendering: dial state, status, audio problems, notices, hover
# details, history statuses, the talk ring's numbers, the flow layout's rows and picker lines.
lumaret_test(indicator_card_rules_tests SOURCES CardRulesTest.cpp LIBS lumaret_indicator)
# The card and its parts rendered offscreen over scripted models: item tree, keys, clicks, PNGs;
# the cards as drawn over their windows (DrawnCardTest.cpp runs at 2x too, with the scaled views).
lumaret_test(indicator_card_view_tests
  SOURCES ViewHarness.cpp CardViewTest.cpp CallDetailsViewTest.cpp FeedbackViewTest.cpp HoverDetailsViewTest.cpp
    DrawnCardTest.cpp
  LIBS lumaret_indicator lumaret_indicatorplugin Qt6::Quick Qt6::Test)
