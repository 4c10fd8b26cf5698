# The test wiring of a test build (PELORIN_BUILD_TESTS): GoogleTest, how a cross build runs
# the programs it builds, and pelorin_add_test.
#
# pelorin_add_test(<name> SOURCES <files...> [LIBRARIES <targets...>] [WINE_OPTIONS <options...>]
#                  [LABELS <labels...>])
#
# One GoogleTest executable. Natively every test case becomes its own CTest test; a Windows
# executable runs under Wine as a single CTest test (each Wine start costs a second or two),
# through tests/support/wine-run, which WINE_OPTIONS configures (a display, a keyer terminal);
# an arm64 executable runs under qemu-user as a single CTest test too (a start costs more than
# most of its cases).

include(GoogleTest)

if(PELORIN_GOOGLETEST_SOURCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${PELORIN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set_target_properties(gtest gtest_main gmock gmock_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
else()
  find_package(GTest REQUIRED)
endif()

# How the programs of a cross build run here (PELORIN_EMULATOR, before the program): a
# Windows program under Wine, through tests/support/wine-run; an arm64 program under
# qemu-user, named here as binfmt_misc may not hand it to qemu on a CI machine. Only the test
# build runs them, so the toolchain files name no emulator.
set(PELORIN_WINE_RUN ${PROJECT_SOURCE_DIR}/tests/support/wine-run)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(PELORIN_EMULATOR ${PELORIN_WINE_RUN})
elseif(CMAKE_CROSSCOMPILING)
  set(PELORIN_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(PELORIN_EMULATOR)
endif()

# The cases that need what qemu-user 7.2 does not emulate stay with the native build: the
# TIOCGEXCL query, posix_spawn's report of a program that cannot be started (the child exits
# with 127 instead), a forked child (it spins for ever under the emulator: the controlling
# terminal, the lock of an ended process, another user, a PID namespace, a devpts of its own,
# the window's ends, closed standard streams), and starting keyer-sim, an arm64 program, from a test (no binfmt_misc).
set(PELORIN_EMULATOR_SKIPPED_CASES
    PosixSerialPort.TheOpenPortIsExclusiveUntilItIsClosed
    PosixSerialPort.APortThatAnotherProgramHoldsIsSkipped
    PosixSerialPort.AnotherProcesssControllingTerminalIsSkippedAndAPlainOneTaken
    Locks/UucpLockFile.*ended_process
    TerminalChecks.DevTtyNeverReachesTheControllingTerminalOfTheProgram
    TerminalChecks.AReopenSeesTheTerminalsThatProcessesHaveNow
    TerminalChecks.AnExclusiveTerminalIsHeldByAnotherProgramAndStaysExclusive
    TerminalChecks.ALockOfAnotherUsersRunningProcessHoldsTheTerminal
    TerminalChecks.AnOrdinaryUserIsToldThePermissionAndTheGroupThatWouldHelp
    TerminalChecks.WithoutSightOfOtherProcessesOnlyANamedPseudoTerminalIsTaken
    TerminalChecks.AnotherDevptsTerminalOfTheSameNumberIsNoClaim
    Records/LinkOwnerRecord.*of_a_keyer_sim_that_ended Records/LinkOwnerRecord.*of_another_device
    RunCommand.GivesTheExitStatusAndTheStandardOutput
    Program.* ProgramInAFakeHome.* */Pace.* */Stop.*
    FltkWindowEnding.* Launchers/ClosedStreams.*)
list(JOIN PELORIN_EMULATOR_SKIPPED_CASES ":" PELORIN_EMULATOR_SKIPPED_CASES)

function(pelorin_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;WINE_OPTIONS;LABELS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} pelorin_warnings GTest::gmock
                                        GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    add_test(NAME ${name}
             COMMAND ${PELORIN_WINE_RUN} ${arg_WINE_OPTIONS} $<TARGET_FILE:${name}>
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # One Wine prefix serves the whole run; its port mappings and server are per test.
    # wine-run skips (77) where the serial devices cannot be hidden.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine-prefix SKIP_RETURN_CODE 77
                         TIMEOUT 600 LABELS "wine;${arg_LABELS}")
  elseif(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name}
             COMMAND ${PELORIN_EMULATOR} $<TARGET_FILE:${name}>
                     --gtest_filter=-${PELORIN_EMULATOR_SKIPPED_CASES}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS "emulated;${arg_LABELS}")
  else()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         PROPERTIES LABELS "native;${arg_LABELS}" DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
