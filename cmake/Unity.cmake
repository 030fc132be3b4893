# Sources compiled in groups (LUMORA_UNITY): up to LUMORA_UNITY_SIZE sources of one folder
# compile as one unit, so that the headers they share (Qt's above all) are read, and the
# templates they use instantiated, once per group instead of once per file; in a sanitizer
# build that is most of the cost of a window's source. So the sources of one folder must not
# define file-local helpers (in an unnamed namespace, or static) of the same name, nor leave
# macros behind that change the next file.
# On in the test build (the "asan" preset); the program and the benchmarks keep one unit per
# source, so that what they measure and ship is compiled as written.
option(LUMORA_UNITY "Compile the sources of a folder in groups" OFF)
set(LUMORA_UNITY_SIZE 8 CACHE STRING "Sources of one folder in one unit")

# lumora_unity(<target> [WHERE <regex>]): groups the target's sources whose path matches the
# regex (every source when none is given); generated sources stay on their own. A folder's
# sources are dealt out evenly, in order, over as few groups as the size allows.
function(lumora_unity target)
  cmake_parse_arguments(ARG "" "WHERE" "" ${ARGN})
  if(NOT LUMORA_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(keys)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}" OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" generated)
    if(generated OR NOT path MATCHES "\\.cpp$" OR (ARG_WHERE AND NOT path MATCHES "${ARG_WHERE}"))
      continue()
    endif()
    cmake_path(GET path PARENT_PATH dir)
    cmake_path(RELATIVE_PATH dir BASE_DIRECTORY "${PROJECT_SOURCE_DIR}")
    # Sources that use a namespace throughout group only with sources that use the same ones,
    # so that the directive reaches no file that does not have it.
    file(STRINGS "${path}" usings REGEX "^using namespace [A-Za-z_:]+;")
    list(SORT usings)
    string(REGEX REPLACE "using namespace |;" "" usings "${usings}")
    string(MAKE_C_IDENTIFIER "${dir}${usings}" key)
    list(APPEND keys ${key})
    list(APPEND files_${key} "${path}")
  endforeach()
  list(REMOVE_DUPLICATES keys)
  foreach(key IN LISTS keys)
    list(LENGTH files_${key} count)
    math(EXPR groups "(${count} + ${LUMORA_UNITY_SIZE} - 1) / ${LUMORA_UNITY_SIZE}")
    set(index 0)
    foreach(path IN LISTS files_${key})
      math(EXPR group "${index} * ${groups} / ${count} + 1")
      set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${key}_${group}")
      # A group of sources that go without the precompiled header goes without it too.
      get_source_file_property(skip "${path}" TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
      if(skip)
        get_target_property(binary ${target} BINARY_DIR)
        set_source_files_properties("${binary}/CMakeFiles/${target}.dir/Unity/unity_${key}_${group}_cxx.cxx"
          TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
