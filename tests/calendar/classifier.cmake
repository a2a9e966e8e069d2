# The customer-call classifier: its stores and decisions, and its request to the coach service.
lumaret_test(calendar_classifier_tests SOURCES ClassifierTest.cpp LIBS lumaret_calendar)

lumaret_test(calendar_classify_request_tests SOURCES ClassifyRequestTest.cpp LIBS lumaret_calendar lumaret_peers)
