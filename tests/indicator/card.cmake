# The card's choices without rendering: dial state, status, audio problems, notices, hover
# details, history statuses, the talk ring's numbers, the flow layout's rows and picker lines.
lumaret_test(indicator_card_rules_tests LABEL indicator
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CardRulesTest.cpp
  LIBS lumaret_indicator)
# The card and its parts rendered offscreen over scripted models: item tree, keys, clicks, PNGs.
lumaret_test(indicator_card_view_tests LABEL indicator
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ViewHarness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CardViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallDetailsViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FeedbackViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HoverDetailsViewTest.cpp
  LIBS lumaret_indicator lumaret_indicatorplugin Qt6::Quick Qt6::Test)
