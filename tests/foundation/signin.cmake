lumaret_test(foundation_signin_tests LABEL foundation
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SignInBuildingBlocksTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoopbackRedirectTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AuthSessionSignInTest.cpp
  LIBS lumaret_foundation lumaret_peers)

# Starts its own D-Bus session bus and gnome-keyring; never the user's.
lumaret_test(foundation_keychain_tests LABEL foundation
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/KeychainTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PrivateKeyring.cpp
  LIBS lumaret_foundation lumaret_peers Qt6::DBus
  TIMEOUT 120)
