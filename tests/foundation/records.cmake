lumaret_test(foundation_records_tests
  SOURCES RecordsLiveMessagesTest.cpp RecordsCallTest.cpp RecordsCreationTest.cpp RecordsServiceTest.cpp RecordsFuzzTest.cpp
  LIBS lumaret_foundation
  # The tables build records with designated initializers that leave the other fields at their
  # defaults on purpose; GCC 12 flags that.
  COMPILE_OPTIONS -Wno-missing-field-initializers)
