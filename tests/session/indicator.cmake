lumaret_test(session_indicator_tests
  SOURCES IndicatorModelStateTest.cpp IndicatorModelRulesTest.cpp CoachFeedbackTest.cpp IndicatorModelQmlTest.cpp
  LIBS lumaret_session Qt6::Qml)
