# Frames, the activity meter, the microphone and the app capture.
lumaret_test(audio_frame_tests LABEL audio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AudioFrameSinkTest.cpp
  LIBS lumaret_audio)

lumaret_test(audio_mic_tests LABEL audio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MicCaptureTest.cpp
  LIBS lumaret_audio)

lumaret_test(audio_tap_tests LABEL audio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ProcessTapCaptureTest.cpp
  LIBS lumaret_audio)

# Against a private PulseAudio daemon (see PulseServer.h); real audio, so a little real time.
lumaret_test(audio_capture_integration_tests LABEL audio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CaptureIntegrationTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PulseServer.cpp
  LIBS lumaret_audio
  TIMEOUT 120)
