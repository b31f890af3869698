# zorvel_library(<name> [DEPS targets...] [TEST_DEPS targets...] [NO_SOURCES])
#
# Declares the library in the current folder with the conventions every library shares:
#   include/zorvel/<name>/*.hpp    public headers  (#include "zorvel/<name>/x.hpp")
#   src/*.cpp                       sources
#   tests/*.cpp                     unit tests, one executable zorvel_<name>_tests, label "unit"
#   tests/integration/*.cpp         tests that need the PulseAudio test session or other real
#                                   peers, one executable zorvel_<name>_integration_tests,
#                                   label "integration"
# The target is zorvel_<name>, with the alias zorvel::<name>.
function(zorvel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  set(target zorvel_${name})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/src/linux/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  add_library(zorvel::${name} ALIAS ${target})

  if(ZORVEL_BUILD_TESTS)
    file(GLOB unit_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(unit_tests)
      zorvel_test(${target}_tests LABEL unit SOURCES ${unit_tests}
                  DEPS ${target} ${ARG_TEST_DEPS})
    endif()
    file(GLOB integration_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/integration/*.cpp)
    if(integration_tests)
      zorvel_test(${target}_integration_tests LABEL integration PULSE SOURCES ${integration_tests}
                  DEPS ${target} ${ARG_TEST_DEPS})
    endif()
  endif()
endfunction()

# The order CTest starts tests in where it has no times of an earlier run (a fresh clone, CI):
# highest COST first, then by number. The tests of one sound server run one at a time, so they
# come first and keep one slot busy from the start; then the journeys (the longest tests,
# tests/journeys), so that the short tests fill the end of the run instead of the journeys
# running last, two at a time. Once CTest has times of its own, they take the place of these.
set(ZORVEL_SOUND_SERVER_TEST_COST 60)
set(ZORVEL_JOURNEY_TEST_COST 30)

# zorvel_test(<exe> LABEL <label> [PULSE] SOURCES ... DEPS ...)
# A GoogleTest executable whose cases are registered with CTest one by one. PULSE makes every
# case require the private PulseAudio server (started by CTest itself) and see its environment;
# an integration test's cases run a second time on the private PipeWire server, named
# "pipewire.<case>" and labelled "pipewire-integration" (one label: a list does not survive
# gtest_discover_tests either; `ctest -L integration` and `-L pipewire` both select them).
function(zorvel_test exe)
  cmake_parse_arguments(ARG "PULSE" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  set(props LABELS ${ARG_LABEL} TIMEOUT 300)
  set(env "ZORVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "ZORVEL_BUILD_DIR=${PROJECT_BINARY_DIR}")
  set(launcher /usr/bin/env ${env})
  if(ARG_PULSE)
    # The launcher points the test at the session named by ZORVEL_TEST_SOUND_SESSION, the
    # PulseAudio one unless the case says otherwise.
    list(APPEND launcher "ZORVEL_PULSE_SESSION_DEFAULT=${ZORVEL_PULSE_DIR}"
         ${PROJECT_SOURCE_DIR}/tests/support/in-sound-session.sh)
    list(APPEND props FIXTURES_REQUIRED pulse RESOURCE_LOCK pulse COST ${ZORVEL_SOUND_SERVER_TEST_COST})
  endif()
  # The environment goes through `env` as the test launcher: a list-valued ENVIRONMENT property
  # does not survive gtest_discover_tests' argument handling.
  set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  if(ARG_PULSE AND ARG_LABEL STREQUAL "integration" AND ZORVEL_TEST_PIPEWIRE)
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX pipewire.
      TEST_LIST ${exe}_PIPEWIRE_TESTS
      PROPERTIES LABELS pipewire-integration TIMEOUT 300 FIXTURES_REQUIRED pipewire RESOURCE_LOCK pipewire
                 COST ${ZORVEL_SOUND_SERVER_TEST_COST}
                 ENVIRONMENT "ZORVEL_TEST_SOUND_SESSION=${ZORVEL_PIPEWIRE_DIR}")
  endif()
endfunction()

# zorvel_precompiled_headers(<target> [REUSED_BY targets...] HEADERS <header>...)
# With ZORVEL_PRECOMPILED_HEADERS (on in the `ci` preset, which builds everything once from
# scratch) the outside headers most sources of <target> include (the standard library, Boost.Asio,
# GoogleTest, Qt, ...) are parsed once into a precompiled header instead of once per object. It
# pays where many objects parse Qt's headers (the application, its tests, the interface and its
# compiled QML): elsewhere building the header costs what it saves. The REUSED_BY targets share
# it: they must be compiled with the same flags and definitions, which CMake's -Winvalid-pch
# checks (an error in the `ci` presets). Only outside headers go in, so a source still includes
# everything it uses and builds without them. Targets may be declared in folders that come
# later, and some do not exist in every configuration: the headers are set up at the end.
function(zorvel_precompiled_headers target)
  cmake_parse_arguments(ARG "" "" "REUSED_BY;HEADERS" ${ARGN})
  if(NOT ZORVEL_PRECOMPILED_HEADERS)
    return()
  endif()
  list(TRANSFORM ARG_HEADERS PREPEND "<")
  list(TRANSFORM ARG_HEADERS APPEND ">")
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
    CALL _zorvel_precompile_headers [[${target}]] [[${ARG_REUSED_BY}]] [[${ARG_HEADERS}]])")
endfunction()

function(_zorvel_precompile_headers target users headers)
  if(NOT TARGET ${target})
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  foreach(user IN LISTS users)
    if(TARGET ${user})
      target_precompile_headers(${user} REUSE_FROM ${target})
    endif()
  endforeach()
endfunction()
