lumaret_test(audio_processes_tests SOURCES AudioProcessesTest.cpp LIBS lumaret_audio)

lumaret_test(audio_call_detector_tests SOURCES CallDetectorTest.cpp LIBS lumaret_audio)

lumaret_test(audio_permissions_tests SOURCES PermissionsTest.cpp LIBS lumaret_audio Qt6::DBus)

# A stand-in meeting app for the sound-server test: one process that records and plays, named
# "zoom" like the real one.
pkg_check_modules(LIBPULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
add_executable(audio_zoom_stand_in ${CMAKE_CURRENT_LIST_DIR}/ZoomStandIn.cpp)
target_compile_options(audio_zoom_stand_in PRIVATE ${LUMARET_WARNINGS})
target_link_libraries(audio_zoom_stand_in PRIVATE PkgConfig::LIBPULSE_SIMPLE PkgConfig::LIBPULSE)
set_target_properties(audio_zoom_stand_in PROPERTIES
  OUTPUT_NAME zoom
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/stand-in)

lumaret_test(audio_call_audio_pulse_tests SOURCES CallAudioPulseTest.cpp PulseServer.cpp LIBS lumaret_audio TIMEOUT 120
  DEPENDS audio_zoom_stand_in
  DEFINITIONS LUMARET_ZOOM_STAND_IN="$<PATH:RELATIVE_PATH,$<TARGET_FILE:audio_zoom_stand_in>,${PROJECT_BINARY_DIR}>")

# The same stand-in over a sound server stopped mid-call (real time: 25 s and 100 s of stalls, in
# entries of their own so that they run beside each other).
lumaret_test(audio_sound_server_stall_tests SOURCES SoundServerStallTest.cpp PulseServer.cpp LIBS lumaret_audio TIMEOUT 180
  DEPENDS audio_zoom_stand_in
  DEFINITIONS LUMARET_ZOOM_STAND_IN="$<PATH:RELATIVE_PATH,$<TARGET_FILE:audio_zoom_stand_in>,${PROJECT_BINARY_DIR}>")
lumaret_test(audio_sound_server_long_stall_tests SOURCES SoundServerLongStallTest.cpp PulseServer.cpp LIBS lumaret_audio TIMEOUT 300
  DEPENDS audio_zoom_stand_in
  DEFINITIONS LUMARET_ZOOM_STAND_IN="$<PATH:RELATIVE_PATH,$<TARGET_FILE:audio_zoom_stand_in>,${PROJECT_BINARY_DIR}>")
