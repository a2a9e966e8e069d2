# The customer-call record, its keys and name functions, and the calendar reader.
lumaret_test(calendar_customer_call_tests SOURCES CustomerCallTest.cpp LIBS lumaret_calendar)
