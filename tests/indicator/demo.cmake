# The demo on a fake clock, the snapshot gallery and the status-bar icon, and the program
# launched with "--snapshot" and "--demo".
lumaret_test(indicator_demo_tests LABEL indicator
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ViewHarness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DemoTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GalleryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LaunchTest.cpp
  LIBS lumaret_indicator lumaret_indicatorplugin Qt6::Quick Qt6::Test
  TIMEOUT 180)
add_dependencies(indicator_demo_tests lumaret)
target_compile_definitions(indicator_demo_tests PRIVATE LUMARET_PROGRAM="$<TARGET_FILE:lumaret>")
