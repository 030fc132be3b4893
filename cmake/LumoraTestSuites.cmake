# Run by CTest before the tests of a directory (lumora_add_test writes the include file that
# sets the LUMORA_SUITE_* variables and includes this): lists the suites of one test program
# and registers one CTest test for every few of them (LUMORA_SUITE_BATCH), named after its
# suites ("<program>.<Suite>+<Suite>"), which runs every case of those suites in one process.
# A process start of a sanitizer build with Qt and libLumora costs one to two seconds of CPU,
# so a process for a few suites instead of one a case or a suite keeps the time for the tests
# themselves, and the batches stay small enough for CTest to spread them over the cores. The
# list is made again whenever the program is newer than it.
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
  set(suites)
  foreach(line IN LISTS suiteLines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE "\\.$" "" suite "${line}")
    if(NOT suite MATCHES "^DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  endforeach()
  # The corpus tables (suites named Corpus*) read every file of the corpus on all cores: each
  # is a test of its own, so that CTest spreads them and the other batches stay small.
  set(content "")
  set(corpusSuites ${suites})
  list(FILTER corpusSuites INCLUDE REGEX "^Corpus")
  list(FILTER suites EXCLUDE REGEX "^Corpus")
  foreach(suite IN LISTS corpusSuites)
    set(test "${prefix}.${suite}")
    string(APPEND content
      "add_test([==[${test}]==] [==[${program}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${LUMORA_SUITE_DIR}]==]"
      " TIMEOUT ${LUMORA_SUITE_TIMEOUT})\n")
  endforeach()
  # As many batches as the largest batch size needs, the suites dealt out evenly in order.
  list(LENGTH suites count)
  math(EXPR batches "(${count} + ${LUMORA_SUITE_BATCH} - 1) / ${LUMORA_SUITE_BATCH}")
  set(first 0)
  set(batch 0)
  while(batch LESS batches)
    math(EXPR batch "${batch} + 1")
    math(EXPR end "${count} * ${batch} / ${batches}")
    math(EXPR size "${end} - ${first}")
    list(SUBLIST suites ${first} ${size} members)
    set(first ${end})
    list(JOIN members "+" name)
    list(TRANSFORM members APPEND ".*")
    list(JOIN members ":" filter)
    set(test "${prefix}.${name}")
    string(APPEND content
      "add_test([==[${test}]==] [==[${program}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${LUMORA_SUITE_DIR}]==]"
      " TIMEOUT ${LUMORA_SUITE_TIMEOUT})\n")
  endwhile()
  file(WRITE "${LUMORA_SUITE_LIST}" "${content}")
endif()
include("${LUMORA_SUITE_LIST}")
