# lumora_add_test(<name> SOURCES <files...> [LIBS <libs...>])
#
# Builds one GoogleTest executable linked against Lumora and registers every test suite in
# it with CTest as "<name>.<Suite>" (cmake/LumoraTestSuites.cmake). Test data committed
# beside the tests is reachable through the LUMORA_TEST_DATA_DIR definition (the module's
# tests/data folder); the external judges through LUMORA_TOOL_<NAME> definitions
# (cmake/Tools.cmake), empty when missing.
include(Tools)

set(LUMORA_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/LumoraTestSuites.cmake")
set(LUMORA_SUITE_BATCH 6 CACHE STRING "Test suites of one program that CTest runs in one process")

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

# The test files of one program compile in groups (LUMORA_GROUP_TESTS): a group's headers, the
# GoogleTest templates it instantiates and its fixtures compile once instead of once per file,
# which is most of a test file's cost. Each file goes inside a namespace of its own, so that the
# file-local helpers of two files may share a name; the headers the files include come first,
# outside every namespace, so that the includes inside find them already read; the namespaces
# sit in an unnamed one, as the files' own helpers do. A file is compiled on its own when it is
# not a *Test.cpp file or defines functions of a named namespace (support code that headers
# declare), defines C functions (the sanitizers' hooks, which a group may hold only once) or
# has file-level statics (printers of the toolkit's types, which GoogleTest finds only beside
# the type).
option(LUMORA_GROUP_TESTS "Compile the files of a test program in groups" ON)
set(LUMORA_TEST_GROUP_BYTES 80000 CACHE STRING "Source bytes of test files in one group")

function(lumora_group_test_sources name out)
  set(alone)
  set(groups)
  set(group)
  set(group_bytes 0)
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/${name}_groups")
  foreach(source IN LISTS ARGN)
    get_filename_component(path "${source}" ABSOLUTE)
    get_filename_component(file "${path}" NAME)
    file(READ "${path}" text)
    string(LENGTH "${text}" bytes)
    if(NOT file MATCHES "Tests?\\.cpp$" OR text MATCHES "extern \"C\"" OR text MATCHES "\nstatic "
       OR text MATCHES "\n[A-Za-z][^\n(]*[ *&][a-z][a-z0-9_]*::[A-Za-z_0-9]+\\(")
      list(APPEND alone "${source}")
      continue()
    endif()
    list(APPEND group "${path}")
    math(EXPR group_bytes "${group_bytes} + ${bytes}")
    if(group_bytes GREATER_EQUAL LUMORA_TEST_GROUP_BYTES)
      list(JOIN group "|" joined)
      list(APPEND groups "${joined}")
      set(group)
      set(group_bytes 0)
    endif()
  endforeach()
  if(group)
    list(JOIN group "|" joined)
    list(APPEND groups "${joined}")
  endif()
  set(generated)
  set(index 0)
  foreach(joined IN LISTS groups)
    string(REPLACE "|" ";" members "${joined}")
    list(LENGTH members count)
    if(count EQUAL 1)
      list(APPEND alone ${members})
      continue()
    endif()
    math(EXPR index "${index} + 1")
    set(unit "${folder}/${name}_group${index}.cpp")
    set(headers)
    set(body)
    foreach(member IN LISTS members)
      get_filename_component(member_folder "${member}" DIRECTORY)
      file(STRINGS "${member}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" header "${line}")
        string(REGEX MATCH "^[<\"][^>\"]*[>\"]" header "${header}")
        if(header MATCHES "^\"(.*)\"$")
          set(beside "${member_folder}/${CMAKE_MATCH_1}")
          if(EXISTS "${beside}" AND NOT IS_DIRECTORY "${beside}")
            # Relative to the group's file, so that a clone in another folder compiles the same text.
            cmake_path(RELATIVE_PATH beside BASE_DIRECTORY "${folder}" OUTPUT_VARIABLE relative)
            cmake_path(NORMAL_PATH relative)
            set(header "\"${relative}\"")
          endif()
        endif()
        if(NOT header IN_LIST headers)
          list(APPEND headers "${header}")
        endif()
      endforeach()
      cmake_path(RELATIVE_PATH member BASE_DIRECTORY "${folder}" OUTPUT_VARIABLE relative)
      get_filename_component(stem "${member}" NAME_WE)
      string(MAKE_C_IDENTIFIER "${stem}" stem)
      string(APPEND body "namespace grouped_${stem}\n{\n#include \"${relative}\"\n}\n")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${member}")
    endforeach()
    list(TRANSFORM headers PREPEND "#include ")
    list(JOIN headers "\n" hoisted)
    file(CONFIGURE OUTPUT "${unit}" CONTENT
      "// ${count} test files of ${name} in one unit (lumora_group_test_sources).\n${hoisted}\n\nnamespace\n{\n${body}}\n"
      @ONLY)
    list(APPEND generated "${unit}")
    # The files stay in the target for the editors, compiled through their group only.
    list(APPEND alone ${members})
    set_source_files_properties(${members} PROPERTIES HEADER_FILE_ONLY ON)
  endforeach()
  set(${out} ${alone} ${generated} PARENT_SCOPE)
endfunction()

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
  if(LUMORA_GROUP_TESTS)
    lumora_group_test_sources(${name} sources ${sources})
  endif()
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
set(LUMORA_SUITE_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites${LUMORA_SUITE_BATCH}.cmake]==])
set(LUMORA_SUITE_TIMEOUT 1500)
set(LUMORA_SUITE_BATCH ${LUMORA_SUITE_BATCH})
include([==[${LUMORA_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
