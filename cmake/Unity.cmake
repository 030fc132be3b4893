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

# lumora_unity(<target> [WHERE <regex>] [EXCEPT <regex>]): groups the target's sources whose
# path matches WHERE (every source when none is given) and not EXCEPT; generated sources, and
# sources with flags of their own, stay on their own. A folder's sources are dealt out evenly,
# in order, over as few groups as the size allows.
# The group files are written here rather than by CMake's own unity build, whose files name
# the sources by absolute path: a clone in another folder (as CI makes) would then compile
# other text and miss the compiler cache for every group. These name them relative to the
# group file, which sits at the same place below the build folder in every clone.
function(lumora_unity target)
  cmake_parse_arguments(ARG "" "WHERE;EXCEPT" "" ${ARGN})
  if(NOT LUMORA_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  get_target_property(binary ${target} BINARY_DIR)
  set(unity_folder "${binary}/${target}_unity")
  set(keys)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}" OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" generated)
    if(generated OR NOT path MATCHES "\\.cpp$" OR (ARG_WHERE AND NOT path MATCHES "${ARG_WHERE}")
       OR (ARG_EXCEPT AND path MATCHES "${ARG_EXCEPT}"))
      continue()
    endif()
    set(own_flags OFF)
    foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value "${path}" TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(own_flags ON)
      endif()
    endforeach()
    if(own_flags)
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
    if(count LESS 2)
      continue()
    endif()
    math(EXPR groups "(${count} + ${LUMORA_UNITY_SIZE} - 1) / ${LUMORA_UNITY_SIZE}")
    set(index 0)
    foreach(path IN LISTS files_${key})
      math(EXPR group "${index} * ${groups} / ${count} + 1")
      list(APPEND group_${key}_${group} "${path}")
      math(EXPR index "${index} + 1")
    endforeach()
    foreach(group RANGE 1 ${groups})
      set(members ${group_${key}_${group}})
      list(LENGTH members size)
      if(size LESS 2)
        continue()
      endif()
      set(unit "${unity_folder}/${key}_${group}.cpp")
      set(body "")
      set(skip_pch OFF)
      foreach(member IN LISTS members)
        cmake_path(RELATIVE_PATH member BASE_DIRECTORY "${unity_folder}" OUTPUT_VARIABLE relative)
        string(APPEND body "#include \"${relative}\"\n")
        # A group of sources that go without the precompiled header goes without it too.
        get_source_file_property(skip "${member}" TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
        if(skip)
          set(skip_pch ON)
        endif()
      endforeach()
      file(CONFIGURE OUTPUT "${unit}" CONTENT "// ${size} sources of ${target} in one unit (lumora_unity).\n${body}" @ONLY)
      target_sources(${target} PRIVATE "${unit}")
      # The sources stay in the target for the editors, compiled through their group only.
      set_source_files_properties(${members} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
      if(skip_pch)
        set_source_files_properties("${unit}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
