# Goals from invites, text lengths, and this computer's calendar events as customer calls.
lumaret_test(calendar_invite_goal_tests LABEL calendar
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InviteGoalTest.cpp
  LIBS lumaret_calendar)

lumaret_test(calendar_mac_calls_tests LABEL calendar
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MacCallsTest.cpp
  LIBS lumaret_calendar)
