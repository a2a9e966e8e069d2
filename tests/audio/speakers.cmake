lumaret_test(audio_speakers_tests SOURCES MeetReaderTest.cpp CallSpeakersTest.cpp LIBS lumaret_audio)

# A real accessibility tree: Chromium on a private session bus, accessibility bus and display.
lumaret_test(audio_atspi_meet_tests SOURCES AtSpiMeetTest.cpp LIBS lumaret_audio lumaret_peers TIMEOUT 90)
