# The floating panel and the call prompt on fake screens and a fake clock, rendered offscreen.
lumaret_test(indicator_panel_tests LABEL indicator
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ViewHarness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PanelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallPromptTest.cpp
  LIBS lumaret_indicator lumaret_indicatorplugin lumaret_peers Qt6::Quick Qt6::Test)

# The panel on a private X server that the test starts, the test acting as the window manager.
add_executable(indicator_x11_probe ${CMAKE_CURRENT_LIST_DIR}/X11PanelProbe.cpp)
target_compile_options(indicator_x11_probe PRIVATE ${LUMARET_WARNINGS})
target_include_directories(indicator_x11_probe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(indicator_x11_probe PRIVATE lumaret_indicator lumaret_indicatorplugin)
lumaret_test(indicator_x11_tests LABEL indicator
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/X11PanelTest.cpp
  LIBS lumaret_platform PkgConfig::XCB
  TIMEOUT 120)
add_dependencies(indicator_x11_tests indicator_x11_probe)
target_compile_definitions(indicator_x11_tests PRIVATE LUMARET_X11_PROBE="$<TARGET_FILE:indicator_x11_probe>")
