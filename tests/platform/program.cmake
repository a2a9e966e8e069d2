# The built program itself, started as its own process.
lumaret_test(platform_program_tests SOURCES ProgramTest.cpp LIBS lumaret_platform PROGRAM TIMEOUT 120)
