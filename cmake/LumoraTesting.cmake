# lumora_add_test(<name> SOURCES <files...> [LIBS <libs...>])
#
# Builds one GoogleTest executable linked against Lumora and registers every test suite in
# it with CTest as "<name>.<Suite>" (cmake/LumoraTestSuites.cmake). Test data committed
# beside the tests is reachable through the LUMORA_TEST_DATA_DIR definition (the module's
# tests/data folder); the external judges through LUMORA_TOOL_<NAME> definitions
# (cmake/Tools.cmake), empty when missing.
include(Tools)

set(LUMORA_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/LumoraTestSuites.cmake")

# The sanitizer options and the headless Qt platform come from the "asan" test preset
# (CMakePresets.json).

# The tests' own code is compiled without optimisation and with line tables only (enough for
# the sanitizers' stack traces): it is most of the build, and its speed is not what the tests
# measure. The library and the application keep the build type's flags.
set(LUMORA_TEST_COMPILE_OPTIONS $<$<CONFIG:Debug>:-O0 -g1>)

# The tests' precompiled headers: GoogleTest for every test program, with the Qt Widgets set
# for the tests of the windows (platform/, framework/ui/, app/). Each set is compiled once, in a
# small program of its own that has the tests' flags but none of their per-program
# definitions (which a precompiled header would have to share), and reused by every program.
function(lumora_test_pch target)
  if(NOT LUMORA_PCH)
    return()
  endif()
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/(app|platform|framework/ui)/")
    set(owner LumoraTestPchQt)
    set(headers ${LUMORA_PCH_TEST} ${LUMORA_PCH_STD} ${LUMORA_PCH_QT})
  else()
    set(owner LumoraTestPch)
    set(headers ${LUMORA_PCH_TEST} ${LUMORA_PCH_STD})
  endif()
  if(NOT TARGET ${owner})
    set(source "${PROJECT_BINARY_DIR}/${owner}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "int main() { return 0; }\n")
    add_executable(${owner} "${source}")
    target_link_libraries(${owner} PRIVATE Lumora GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_options(${owner} PRIVATE ${LUMORA_TEST_COMPILE_OPTIONS})
    lumora_warnings(${owner})
    target_precompile_headers(${owner} PRIVATE ${headers})
  endif()
  if(NOT target STREQUAL owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()

# The viewer's tests share one main (app/shell/tests/ShellTestMain.cpp), compiled once.
set(LUMORA_SHELL_TEST_MAIN "${PROJECT_SOURCE_DIR}/app/shell/tests/ShellTestMain.cpp")

function(lumora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(sources)
  set(shell_main OFF)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE)
    if(path STREQUAL LUMORA_SHELL_TEST_MAIN)
      set(shell_main ON)
    else()
      list(APPEND sources "${source}")
    endif()
  endforeach()
  add_executable(${name} ${sources})
  if(shell_main)
    if(NOT TARGET VistrelTestMain)
      add_library(VistrelTestMain OBJECT "${LUMORA_SHELL_TEST_MAIN}")
      target_link_libraries(VistrelTestMain PRIVATE VistrelApp GTest::gtest)
      target_compile_options(VistrelTestMain PRIVATE ${LUMORA_TEST_COMPILE_OPTIONS})
      lumora_warnings(VistrelTestMain)
      lumora_test_pch(VistrelTestMain)
    endif()
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:VistrelTestMain>)
  endif()
  target_compile_options(${name} PRIVATE ${LUMORA_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE Lumora GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    LUMORA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    LUMORA_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    ${LUMORA_TEST_TOOL_DEFINITIONS})
  lumora_warnings(${name})
  lumora_test_pch(${name})
  # The suites are listed when CTest runs, from the program as built.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(LUMORA_SUITE_PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(LUMORA_SUITE_PREFIX [==[${name}]==])
set(LUMORA_SUITE_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(LUMORA_SUITE_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(LUMORA_SUITE_TIMEOUT 1500)
include([==[${LUMORA_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
