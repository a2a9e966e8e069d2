# The start-session model: its rules, and creating a backend call with its brief.
lumaret_test(shell_startsession_model_tests SOURCES StartSessionModelTest.cpp LIBS lumaret_shell lumaret_peers)

lumaret_test(shell_call_creation_tests SOURCES CallCreationTest.cpp LIBS lumaret_shell lumaret_peers)

# The local coach server's client and the model's local operations.
lumaret_test(shell_local_server_tests SOURCES LocalServerTest.cpp LIBS lumaret_shell lumaret_peers)

# The start window of local development, rendered offscreen.
lumaret_test(shell_start_window_tests
  SOURCES StartWindowTest.cpp
  LIBS lumaret_shell lumaret_shellplugin lumaret_peers lumaret_indicatorplugin Qt6::Quick)
