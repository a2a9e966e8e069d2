lumaret_test(foundation_signin_tests LABEL foundation
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SignInBuildingBlocksTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoopbackRedirectTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AuthSessionSignInTest.cpp
  LIBS lumaret_foundation lumaret_peers)
