lumaret_test(platform_user_account_tests LABEL platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UserAccountTest.cpp
  LIBS lumaret_platform)
