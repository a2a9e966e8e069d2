lumaret_test(audio_speakers_tests LABEL audio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MeetReaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallSpeakersTest.cpp
  LIBS lumaret_audio)

# A real accessibility tree: Chromium on a private session bus, accessibility bus and display.
lumaret_test(audio_atspi_meet_tests LABEL audio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AtSpiMeetTest.cpp
  LIBS lumaret_audio lumaret_peers
  TIMEOUT 90)
