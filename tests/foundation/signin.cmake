# Its own lumaret::AnalyticsProbe differs from the one in tests/support.
lumaret_test(foundation_signin_tests
  SOURCES SignInBuildingBlocksTest.cpp LoopbackRedirectTest.cpp AuthSessionSignInTest.cpp
  LIBS lumaret_foundation lumaret_peers
  GROUP signin)

# Starts its own D-Bus session bus and gnome-keyring; never the user's.
lumaret_test(foundation_keychain_tests
  SOURCES KeychainTest.cpp PrivateKeyring.cpp
  LIBS lumaret_foundation lumaret_peers Qt6::DBus
  TIMEOUT 120)

# A locked keyring whose password prompt goes to a prompter the test plays; own bus and keyring.
lumaret_test(foundation_keyring_prompt_tests
  SOURCES KeyringPromptTest.cpp KeyringPrompter.cpp PrivateKeyring.cpp
  LIBS lumaret_foundation lumaret_peers Qt6::DBus
  TIMEOUT 120)

# Quitting with a locked keyring asks for no password; own bus and keyring.
lumaret_test(foundation_keyring_quit_tests
  SOURCES KeyringQuitTest.cpp KeyringPrompter.cpp PrivateKeyring.cpp
  LIBS lumaret_foundation lumaret_peers Qt6::DBus
  TIMEOUT 120)
