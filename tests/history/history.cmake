# The call history: the store, one call's details, edits and actions, and the summaries, against
# the backend's stand-in.
lumaret_test(history_store_tests LABEL history
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CallHistoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallActionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SummariesTest.cpp
  LIBS lumaret_history lumaret_peers)

# The built program removes the older summary formats at launch.
lumaret_test(history_program_tests LABEL history
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HistoryProgramTest.cpp
  LIBS lumaret_platform
  TIMEOUT 120)
add_dependencies(history_program_tests lumaret)
target_compile_definitions(history_program_tests PRIVATE LUMARET_PROGRAM="$<TARGET_FILE:lumaret>")

# The page of one call as a value (notes, transcript lines, states, time line) in a pinned zone.
lumaret_test(history_page_tests LABEL history
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CallPageTest.cpp
  LIBS lumaret_history
  ENVIRONMENT "TZ=Europe/Berlin")

# The call screen: loading, polling and actions through the history, against the backend's stand-in.
lumaret_test(history_screen_tests LABEL history
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CallScreenTest.cpp
  LIBS lumaret_history lumaret_peers)
