# Stand-in servers the tests point the program's real clients at. Every *.cpp here joins the
# library (except the peers' own *Test.cpp), so a new peer, or more routes of an existing one,
# is just a new file.
file(GLOB LUMARET_PEER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(FILTER LUMARET_PEER_SOURCES EXCLUDE REGEX "Test\\.cpp$")
add_library(lumaret_peers STATIC ${LUMARET_PEER_SOURCES})
target_include_directories(lumaret_peers PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(lumaret_peers PRIVATE ${LUMARET_WARNINGS})
target_link_libraries(lumaret_peers PUBLIC lumaret_foundation Qt6::Network Qt6::WebSockets Qt6::DBus)
lumaret_keep_apart(lumaret_peers)

lumaret_test(peers_http_tests SOURCES HttpPeerTest.cpp LIBS lumaret_peers)
lumaret_test(peers_emulated_link_tests SOURCES EmulatedLinkTest.cpp LIBS lumaret_peers)
