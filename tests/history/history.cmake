# The call history: the store, one call's details, edits and actions, and the summaries, against
# the backend's stand-in.
lumaret_test(history_store_tests
  SOURCES CallHistoryTest.cpp CallActionsTest.cpp SummariesTest.cpp
  LIBS lumaret_history lumaret_peers)

# The built program removes the older summary formats at launch.
lumaret_test(history_program_tests SOURCES HistoryProgramTest.cpp LIBS lumaret_platform PROGRAM TIMEOUT 120)

# The page of one call as a value (notes, transcript lines, states, time line) in a pinned zone.
lumaret_test(history_page_tests SOURCES CallPageTest.cpp LIBS lumaret_history ENVIRONMENT "TZ=Europe/Berlin")

# The call screen: loading, polling and actions through the history, against the backend's stand-in.
lumaret_test(history_screen_tests SOURCES CallScreenTest.cpp LIBS lumaret_history lumaret_peers)
