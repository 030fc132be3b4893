# Run by CTest before the tests of a directory (lumora_add_test writes the include file that
# sets the LUMORA_SUITE_* variables and includes this): lists the suites of one test program
# and registers one CTest test for each, which runs every case of that suite in one process.
# A process start of a sanitizer build costs about a second of CPU, so one process a suite
# instead of one a case keeps the suite's time for the tests themselves. The list is made
# again whenever the program is newer than it.
set(program "${LUMORA_SUITE_PROGRAM}")
set(prefix "${LUMORA_SUITE_PREFIX}")
if(NOT EXISTS "${program}")
  add_test("${prefix}.NOT_BUILT" "${program}")
  return()
endif()
if(NOT EXISTS "${LUMORA_SUITE_LIST}" OR "${program}" IS_NEWER_THAN "${LUMORA_SUITE_LIST}")
  # Programs with windows list their cases without a display too.
  if(NOT DEFINED ENV{QT_QPA_PLATFORM})
    set(ENV{QT_QPA_PLATFORM} offscreen)
  endif()
  execute_process(
    COMMAND "${program}" --gtest_list_tests
    WORKING_DIRECTORY "${LUMORA_SUITE_DIR}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result
    TIMEOUT 120)
  if(NOT result EQUAL 0)
    message(WARNING "${program} --gtest_list_tests failed (${result}): ${errors}")
    add_test("${prefix}.LISTING_FAILED" "${program}" --gtest_list_tests)
    return()
  endif()
  # Suite lines start in the first column and end their name with a dot; cases are indented.
  string(REGEX MATCHALL "(^|\n)[^ \n#][^ \n]*\\." suiteLines "${listing}")
  set(content "")
  foreach(line IN LISTS suiteLines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE "\\.$" "" suite "${line}")
    if(suite MATCHES "^DISABLED_")
      continue()
    endif()
    set(test "${prefix}.${suite}")
    string(APPEND content
      "add_test([==[${test}]==] [==[${program}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${LUMORA_SUITE_DIR}]==]"
      " TIMEOUT ${LUMORA_SUITE_TIMEOUT})\n")
  endforeach()
  file(WRITE "${LUMORA_SUITE_LIST}" "${content}")
endif()
include("${LUMORA_SUITE_LIST}")
