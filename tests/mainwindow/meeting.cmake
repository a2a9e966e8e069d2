# The page of one upcoming meeting: its rules, its screen over the real pre-call notes store
# against the backend's stand-in, and its views offscreen (renders/meeting-page-*.png beside the
# test program). Local time is UTC so "Today" and the times are fixed.
lumaret_test(mainwindow_meeting_rules_tests LABEL mainwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MeetingPageRulesTest.cpp
  LIBS lumaret_mainwindow
  ENVIRONMENT "TZ=UTC;LC_ALL=C")

lumaret_test(mainwindow_meeting_screen_tests LABEL mainwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MeetingScreenTest.cpp
  LIBS lumaret_mainwindow lumaret_peers
  ENVIRONMENT "TZ=UTC;LC_ALL=C")

lumaret_test(mainwindow_meeting_view_tests LABEL mainwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MeetingPageViewTest.cpp
  LIBS lumaret_mainwindow lumaret_mainwindowplugin lumaret_meetingsplugin lumaret_historyplugin lumaret_indicatorplugin
       lumaret_peers Qt6::Quick Qt6::Test
  ENVIRONMENT "TZ=UTC;LC_ALL=C")
