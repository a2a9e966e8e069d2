# The customer-call record, its keys and name functions, and the calendar reader.
lumaret_test(calendar_customer_call_tests LABEL calendar
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CustomerCallTest.cpp
  LIBS lumaret_calendar)
