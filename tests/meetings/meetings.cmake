# Meeting preparation: the notes reader and section, the pre-call notes store and the goal writer
# against the service stand-ins. Local days are New York's, so a day does not end at midnight UTC.
lumaret_test(meetings_notes_tests
  SOURCES NotesMarkdownTest.cpp NotesSectionTest.cpp
  LIBS lumaret_meetings
  ENVIRONMENT "TZ=America/New_York;LC_ALL=C")

lumaret_test(meetings_store_tests
  SOURCES MeetingContextsTest.cpp MeetingGoalWriterTest.cpp
  LIBS lumaret_meetings lumaret_peers
  ENVIRONMENT "TZ=America/New_York")

# The notes view rendered offscreen; the picture lands in renders/ beside the test program.
lumaret_test(meetings_view_tests
  SOURCES NotesViewTest.cpp
  LIBS lumaret_meetings lumaret_meetingsplugin lumaret_indicatorplugin Qt6::Quick Qt6::Test)

# The meeting ledger with its coverage report on analytics of its own, and the meeting record.
lumaret_test(meetings_ledger_tests
  SOURCES MeetingLedgerTest.cpp MeetingRecordTest.cpp
  LIBS lumaret_meetings
  ENVIRONMENT "TZ=America/New_York")

# The meeting-record sync against the backend's stand-in.
lumaret_test(meetings_sync_tests
  SOURCES MeetingSyncTest.cpp
  LIBS lumaret_meetings lumaret_peers
  ENVIRONMENT "TZ=America/New_York")

# The built program installs the meeting ledger at launch.
lumaret_test(meetings_program_tests SOURCES MeetingsProgramTest.cpp LIBS lumaret_platform PROGRAM TIMEOUT 120)
