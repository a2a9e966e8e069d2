# Frames, the activity meter, the microphone and the app capture.
lumaret_test(audio_frame_tests SOURCES AudioFrameSinkTest.cpp LiveAudioWindowTest.cpp LIBS lumaret_audio)

lumaret_test(audio_mic_tests SOURCES MicCaptureTest.cpp LIBS lumaret_audio)

lumaret_test(audio_tap_tests SOURCES ProcessTapCaptureTest.cpp LIBS lumaret_audio)

# Against a private PulseAudio daemon (see PulseServer.h); real audio, so a little real time (two
# tests stall the capture 15 s and 30 s, one 11, 20 and 30 s). Its global test environment makes the daemon the sound
# server of its whole process.
lumaret_test(audio_capture_integration_tests
  SOURCES CaptureIntegrationTest.cpp PulseServer.cpp
  LIBS lumaret_audio lumaret_session lumaret_peers
  TIMEOUT 600
  GROUP capture_integration)
