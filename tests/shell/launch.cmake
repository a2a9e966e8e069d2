# The launch: switches, the one running instance, call offers, quitting and window images, with
# fakes and fake time.
lumaret_test(shell_launch_tests
  SOURCES LaunchSwitchesTest.cpp SingleInstanceTest.cpp CallOffersTest.cpp QuitFlowTest.cpp WindowImagesTest.cpp
    DesktopEntryTest.cpp
  LIBS lumaret_shell Qt6::Quick
  DEFINITIONS LUMARET_CMAKE="${CMAKE_COMMAND}")

# The launch in order and the first window, with stand-ins above the shell.
lumaret_test(shell_app_delegate_tests
  SOURCES AppDelegateTest.cpp
  LIBS lumaret_shell lumaret_shellplugin lumaret_indicatorplugin lumaret_peers Qt6::Quick)
