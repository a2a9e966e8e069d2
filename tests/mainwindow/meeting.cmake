# The page of one upcoming meeting: its rules, its screen over the real pre-call notes store
# against the backend's stand-in, and its views offscreen (renders/meeting-page-*.png beside the
# test program). Local time is UTC so "Today" and the times are fixed.
lumaret_test(mainwindow_meeting_rules_tests
  SOURCES MeetingPageRulesTest.cpp
  LIBS lumaret_mainwindow
  ENVIRONMENT "TZ=UTC;LC_ALL=C")

lumaret_test(mainwindow_meeting_screen_tests
  SOURCES MeetingScreenTest.cpp
  LIBS lumaret_mainwindow lumaret_peers
  ENVIRONMENT "TZ=UTC;LC_ALL=C")

lumaret_test(mainwindow_meeting_view_tests
  SOURCES MeetingPageViewTest.cpp
  LIBS lumaret_mainwindow_views lumaret_meetingsplugin lumaret_peers
  ENVIRONMENT "TZ=UTC;LC_ALL=C")
