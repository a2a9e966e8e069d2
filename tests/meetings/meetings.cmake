# Meeting preparation: the notes reader and section, the pre-call notes store and the goal writer
# against the service stand-ins. Local days are New York's, so a day does not end at midnight UTC.
lumaret_test(meetings_notes_tests LABEL meetings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NotesMarkdownTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NotesSectionTest.cpp
  LIBS lumaret_meetings
  ENVIRONMENT "TZ=America/New_York;LC_ALL=C")

lumaret_test(meetings_store_tests LABEL meetings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MeetingContextsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeetingGoalWriterTest.cpp
  LIBS lumaret_meetings lumaret_peers
  ENVIRONMENT "TZ=America/New_York")

# The notes view rendered offscreen; the picture lands in renders/ beside the test program.
lumaret_test(meetings_view_tests LABEL meetings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NotesViewTest.cpp
  LIBS lumaret_meetings lumaret_meetingsplugin lumaret_indicatorplugin Qt6::Quick Qt6::Test)

# The meeting ledger with its coverage report on analytics of its own, and the meeting record.
lumaret_test(meetings_ledger_tests LABEL meetings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MeetingLedgerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeetingRecordTest.cpp
  LIBS lumaret_meetings
  ENVIRONMENT "TZ=America/New_York")

# The meeting-record sync against the backend's stand-in.
lumaret_test(meetings_sync_tests LABEL meetings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MeetingSyncTest.cpp
  LIBS lumaret_meetings lumaret_peers
  ENVIRONMENT "TZ=America/New_York")

# The built program installs the meeting ledger at launch.
lumaret_test(meetings_program_tests LABEL meetings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MeetingsProgramTest.cpp
  LIBS lumaret_platform
  TIMEOUT 120)
add_dependencies(meetings_program_tests lumaret)
target_compile_definitions(meetings_program_tests PRIVATE LUMARET_PROGRAM="$<TARGET_FILE:lumaret>")
