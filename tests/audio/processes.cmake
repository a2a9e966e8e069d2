lumaret_test(audio_processes_tests LABEL audio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AudioProcessesTest.cpp
  LIBS lumaret_audio)

lumaret_test(audio_call_detector_tests LABEL audio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CallDetectorTest.cpp
  LIBS lumaret_audio)

lumaret_test(audio_permissions_tests LABEL audio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PermissionsTest.cpp
  LIBS lumaret_audio Qt6::DBus)
