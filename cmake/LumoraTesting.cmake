# lumora_add_test(<name> SOURCES <files...> [LIBS <libs...>] [ENV <VAR=value...>])
#
# Builds one GoogleTest executable linked against Lumora and registers every test case
# in it with CTest. Test data committed beside the tests is reachable through the
# LUMORA_TEST_DATA_DIR definition (the module's tests/data folder); the external judges
# through LUMORA_TOOL_<NAME> definitions (cmake/Tools.cmake), empty when missing.
include(GoogleTest)
include(Tools)

set(LUMORA_TEST_ENV
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "QT_QPA_PLATFORM=offscreen")

function(lumora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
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
    PROPERTIES ENVIRONMENT "${LUMORA_TEST_ENV};${ARG_ENV}" TIMEOUT 300)
endfunction()
