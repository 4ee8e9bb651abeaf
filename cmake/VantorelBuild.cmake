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
# The Wine session of a Windows tree: its CTest fixture and lock, named after the
# tree's test prefix, so that the 64-bit and the 32-bit tree each have their own.
string(REGEX REPLACE "\\.$" "" VANTOREL_WINE_FIXTURE "${VANTOREL_TEST_PREFIX}")
if(VANTOREL_WINE_FIXTURE STREQUAL "")
  set(VANTOREL_WINE_FIXTURE wine)
endif()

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

# A Windows-side GoogleTest program, run by CTest through Wine as one test. Wine tests
# run one at a time: they share one desktop, and DDE initiates are broadcast to it.
function(vantorel_wine_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT WIN32 OR NOT VANTOREL_BUILD_TESTS)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  add_dependencies(${name} vantorel_runtime_files)
  if(VANTOREL_WINE_TESTS)
    add_test(NAME ${VANTOREL_TEST_PREFIX}${name} COMMAND ${name})
    set_tests_properties(${VANTOREL_TEST_PREFIX}${name} PROPERTIES
      FIXTURES_REQUIRED ${VANTOREL_WINE_FIXTURE} RESOURCE_LOCK ${VANTOREL_WINE_FIXTURE}
      TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()
