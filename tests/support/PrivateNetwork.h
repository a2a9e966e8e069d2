#pragma once

namespace lumaret::testing {

// With LUMARET_PRIVATE_NETWORK=1 (set by the ctest entries of the tests that cross an emulated
// link), moves the test process into a network namespace of its own with its loopback up, so a
// link may rewrite its routes. Called first thing in main, while the process is one thread:
// every thread and socket made later is in it. When the system refuses, the process stays where
// it is and LUMARET_PRIVATE_NETWORK_REFUSED says why; else LUMARET_PRIVATE_NETWORK_MADE names the
// namespace it made ("device:inode" of its /proc/self/ns/net).
void enterPrivateNetworkIfAsked();

} // namespace lumaret::testing
