# The start-session model: its rules, and creating a backend call with its brief.
lumaret_test(shell_startsession_model_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartSessionModelTest.cpp
  LIBS lumaret_shell lumaret_peers)

lumaret_test(shell_call_creation_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CallCreationTest.cpp
  LIBS lumaret_shell lumaret_peers)

# The local coach server's client and the model's local operations.
lumaret_test(shell_local_server_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalServerTest.cpp
  LIBS lumaret_shell lumaret_peers)

# The start window of local development, rendered offscreen.
lumaret_test(shell_start_window_tests LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartWindowTest.cpp
  LIBS lumaret_shell lumaret_peers lumaret_indicatorplugin Qt6::Quick)
