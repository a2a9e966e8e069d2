# The built program itself, started as its own process: a dozen launches and quits one after
# another, each within limits of its own. On a machine busy enough that a launch takes ten times
# as long (a sanitized build among other suites), they took over two minutes together; the entry's
# limit is about what the launches' own limits add up to, so those, which say what hung, decide.
lumaret_test(platform_program_tests SOURCES ProgramTest.cpp LIBS lumaret_platform PROGRAM TIMEOUT 600)
