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

function(lumora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Lumora GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    LUMORA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    LUMORA_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    ${LUMORA_TEST_TOOL_DEFINITIONS})
  lumora_warnings(${name})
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
