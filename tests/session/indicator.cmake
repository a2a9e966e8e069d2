lumaret_test(session_indicator_tests LABEL session
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/IndicatorModelStateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IndicatorModelRulesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CoachFeedbackTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IndicatorModelQmlTest.cpp
  LIBS lumaret_session Qt6::Qml)
