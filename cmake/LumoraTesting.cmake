# lumora_add_test(<name> SOURCES <files...> [LIBS <libs...>])
#
# Builds one GoogleTest executable linked against Lumora and registers every test case
# in it with CTest. Test data committed beside the tests is reachable through the
# LUMORA_TEST_DATA_DIR definition (the module's tests/data folder); the external judges
# through LUMORA_TOOL_<NAME> definitions (cmake/Tools.cmake), empty when missing.
include(GoogleTest)
include(Tools)

# The sanitizer options and the headless Qt platform come from the "asan" test preset
# (CMakePresets.json): the test discovery script would pass only the first entry of an
# ENVIRONMENT list.

function(lumora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Lumora GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    LUMORA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    LUMORA_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    ${LUMORA_TEST_TOOL_DEFINITIONS})
  lumora_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
