lumaret_test(session_socket_tests
  SOURCES KeptAudioTest.cpp PauseTimeTest.cpp StreamTransportTest.cpp SessionSocketTest.cpp
  LIBS lumaret_session lumaret_peers)

# Through an emulated network link, in real time: the test program moves into a network namespace
# of its own (it needs root and /dev/net/tun, or it skips). Its tests take minutes one after the
# other, so they run in shares, each its own entry and namespace, side by side.
set(link_shares 4)
math(EXPR last_link_share "${link_shares} - 1")
foreach(share RANGE ${last_link_share})
  lumaret_test(session_link_tests_${share}
    SOURCES LinkRoundTripTest.cpp
    LIBS lumaret_session lumaret_peers
    ENVIRONMENT LUMARET_PRIVATE_NETWORK=1 GTEST_TOTAL_SHARDS=${link_shares} GTEST_SHARD_INDEX=${share}
    TIMEOUT 480)
endforeach()
