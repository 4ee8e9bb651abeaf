# Build options and helper functions shared by every folder of the tree.
include_guard(GLOBAL)

option(VANTOREL_BUILD_TESTS "Build the tests of this tree" ON)
# Native trees: which sanitizers instrument everything (address,undefined or thread).
set(VANTOREL_SANITIZE "" CACHE STRING "Sanitizers for a native tree")
# Windows trees: register the Windows-side tests with CTest (they run through Wine).
option(VANTOREL_WINE_TESTS "Run the Windows-side tests through Wine" OFF)
# Names of this tree's tests start with this, so that one CTest run over all trees
# tells them apart.
set(VANTOREL_TEST_PREFIX "" CACHE STRING "Prefix of this tree's test names")
# The Wine sessions of a Windows tree: their CTest fixture and resource, named after
# the tree's test prefix, so that the 64-bit and the 32-bit tree each have their own.
string(REGEX REPLACE "\\.$" "" VANTOREL_WINE_FIXTURE "${VANTOREL_TEST_PREFIX}")
if(VANTOREL_WINE_FIXTURE STREQUAL "")
  set(VANTOREL_WINE_FIXTURE wine)
endif()
set(VANTOREL_WINE_RESOURCE ${VANTOREL_WINE_FIXTURE}_session)
# How many Wine sessions (each a prefix, wineserver and display of its own) a Windows
# tree's tests are shared out over. Most of a Windows-side test is waiting on the
# program's clocks, so a session takes about a third of a core.
cmake_host_system_information(RESULT vantorel_cores QUERY NUMBER_OF_LOGICAL_CORES)
math(EXPR vantorel_sessions "${vantorel_cores} / 3")
if(vantorel_sessions LESS 1)
  set(vantorel_sessions 1)
elseif(vantorel_sessions GREATER 6)
  set(vantorel_sessions 6)
endif()
set(VANTOREL_WINE_SESSIONS ${vantorel_sessions} CACHE STRING
    "Wine sessions that the Windows-side tests of this tree run in side by side")

set(VANTOREL_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
get_filename_component(VANTOREL_ROOT ${VANTOREL_ROOT} ABSOLUTE)

if(MSVC)
  message(FATAL_ERROR "Vantorel builds with GCC or MinGW-w64")
endif()
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                    -Wno-missing-field-initializers)

if(WIN32)
  # Every program and library of a Windows tree lands in one folder: the program
  # finds SG_VFD.DLL and tbannav.exe beside itself, and so do the tests.
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                          _WIN32_WINNT=0x0601 WINVER=0x0601)
  # Statically linked: only Windows' own DLLs may be imported.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # Each function and datum in a section of its own, so that the linker leaves out
  # what nothing calls, of the static runtime too.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
  # Nothing asks a type at run time (no typeid, no dynamic_cast; exceptions keep the
  # type information they need): without it the program is about 10 KB smaller.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>)
  # Files made at configure time (the version header of the resource script).
  set(VANTOREL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
  include_directories(${VANTOREL_GENERATED_DIR})
elseif(VANTOREL_SANITIZE)
  add_compile_options(-fsanitize=${VANTOREL_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VANTOREL_SANITIZE})
endif()

# A test program that runs natively: GoogleTest cases become CTest tests.
function(vantorel_native_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(WIN32 OR NOT VANTOREL_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  gtest_discover_tests(${name} TEST_PREFIX "${VANTOREL_TEST_PREFIX}"
                       DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# The CTest resource file of a Windows tree: VANTOREL_WINE_SESSIONS sessions of each
# Windows tree that scripts/build.sh makes. A run over several trees reads one tree's
# file, so every tree's file names them all alike; a test handed a session that its
# tree did not start makes that session's prefix itself and runs without its server.
function(vantorel_write_wine_resources)
  set(slots "")
  math(EXPR last "${VANTOREL_WINE_SESSIONS} - 1")
  foreach(id RANGE ${last})
    list(APPEND slots "{\"id\": \"${id}\", \"slots\": 1}")
  endforeach()
  list(JOIN slots ", " slots)
  set(types ${VANTOREL_WINE_RESOURCE} wine_session wine32_session)
  list(REMOVE_DUPLICATES types)
  set(entries "")
  foreach(type ${types})
    list(APPEND entries "\"${type}\": [${slots}]")
  endforeach()
  list(JOIN entries ",\n    " entries)
  set(file ${CMAKE_BINARY_DIR}/wine-sessions.json)
  file(WRITE ${file}.in "{\n  \"version\": {\"major\": 1, \"minor\": 0},\n  \"local\": [{\n    ${entries}\n  }]\n}\n")
  configure_file(${file}.in ${file} COPYONLY)
  set(CTEST_RESOURCE_SPEC_FILE ${file} PARENT_SCOPE)
endfunction()
if(WIN32 AND VANTOREL_WINE_TESTS)
  vantorel_write_wine_resources()
endif()

# A test that runs Windows programs through wine-run: it waits for the tree's sessions
# to start, and runs in one of them that no other test uses meanwhile (they share its
# desktop, DDE initiates are broadcast to it, and a mutex or service name is one per
# session).
function(vantorel_wine_test_properties test)
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED ${VANTOREL_WINE_FIXTURE}
                       RESOURCE_GROUPS ${VANTOREL_WINE_RESOURCE}:1)
endfunction()

# A Windows-side GoogleTest program, run by CTest through Wine. A long program is
# run in parts, side by side in different sessions: each of PARTS is a GoogleTest
# filter, and one more part runs every case that none of them names; a part that
# runs no case fails, so that a renamed case shows. COST, about the seconds the
# program takes, lets a first run (no times of CTest's own yet) start the long ones
# first.
function(vantorel_wine_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;COST" "SOURCES;LIBS;PARTS" ${ARGN})
  if(NOT WIN32 OR NOT VANTOREL_BUILD_TESTS)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  add_dependencies(${name} vantorel_runtime_files)
  if(NOT VANTOREL_WINE_TESTS)
    return()
  endif()
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  set(test ${VANTOREL_TEST_PREFIX}${name})
  if(NOT ARG_PARTS)
    add_test(NAME ${test} COMMAND ${name})
    vantorel_wine_test_properties(${test})
    set_tests_properties(${test} PROPERTIES TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST})
    return()
  endif()
  list(JOIN ARG_PARTS ":" named)
  set(filters ${ARG_PARTS} "-${named}")
  list(LENGTH filters parts)
  math(EXPR cost "${ARG_COST} / ${parts}")
  set(number 0)
  foreach(filter ${filters})
    math(EXPR number "${number} + 1")
    add_test(NAME ${test}.${number} COMMAND ${name} --gtest_filter=${filter})
    vantorel_wine_test_properties(${test}.${number})
    set_tests_properties(${test}.${number} PROPERTIES TIMEOUT ${ARG_TIMEOUT} COST ${cost}
      FAIL_REGULAR_EXPRESSION "Running 0 tests from 0 test suites")
  endforeach()
endfunction()
