# Goals from invites, text lengths, and this computer's calendar events as customer calls.
lumaret_test(calendar_invite_goal_tests SOURCES InviteGoalTest.cpp LIBS lumaret_calendar)

lumaret_test(calendar_mac_calls_tests SOURCES MacCallsTest.cpp LIBS lumaret_calendar)
