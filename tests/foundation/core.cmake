lumaret_test(foundation_core_tests SOURCES WireTest.cpp AppSettingsTest.cpp LogTest.cpp OutsideTextTest.cpp LIBS lumaret_foundation)
