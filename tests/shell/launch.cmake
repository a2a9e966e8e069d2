# The launch: switches, the one running instance, call offers, quitting and window images, with
# fakes and fake time.
lumaret_test(shell_launch_tests LABEL shell
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LaunchSwitchesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SingleInstanceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallOffersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuitFlowTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowImagesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DesktopEntryTest.cpp
  LIBS lumaret_shell Qt6::Quick)
target_compile_definitions(shell_launch_tests PRIVATE LUMARET_CMAKE="${CMAKE_COMMAND}")

# The launch in order and the first window, with stand-ins above the shell.
lumaret_test(shell_app_delegate_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppDelegateTest.cpp
  LIBS lumaret_shell lumaret_shellplugin lumaret_indicatorplugin Qt6::Quick)
