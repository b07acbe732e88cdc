# Read by CTest before it runs (a test include file written by
# tavu_suite_tests): registers one test per GoogleTest suite of a test
# binary, each running that suite's tests in one process.
#
# Set by the include file: TAVU_SUITE_EXE, TAVU_SUITE_EMULATOR (a list, may
# be empty), TAVU_SUITE_DIR (where the tests run), TAVU_SUITE_PREFIX (the
# binary's short name, which keeps a suite name that two binaries share
# apart), TAVU_SUITE_LABEL, TAVU_SUITE_TIMEOUT (each test's own limit: a
# suite gets it once per test it runs), TAVU_SUITE_ENV (a list),
# TAVU_SUITE_OUT (the file the tests are written to) and TAVU_SUITE_SETTINGS
# (the include file itself).

# One bracket argument that holds `text` whatever it contains.
function(tavu_suite_bracket out text)
  set(eq "=")
  while(text MATCHES "\\]${eq}\\]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

# The tests are written again when the binary, this script or the settings
# (a new configure) are newer than them.
set(tavu_suite_stale OFF)
foreach(source IN ITEMS "${TAVU_SUITE_EXE}" "${CMAKE_CURRENT_LIST_FILE}" "${TAVU_SUITE_SETTINGS}")
  if(NOT EXISTS "${TAVU_SUITE_OUT}" OR "${source}" IS_NEWER_THAN "${TAVU_SUITE_OUT}")
    set(tavu_suite_stale ON)
  endif()
endforeach()
if(tavu_suite_stale)
  if(NOT EXISTS "${TAVU_SUITE_EXE}")
    message(FATAL_ERROR "test binary ${TAVU_SUITE_EXE} is missing: build it first")
  endif()
  execute_process(
    COMMAND ${TAVU_SUITE_EMULATOR} "${TAVU_SUITE_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${TAVU_SUITE_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_err
    RESULT_VARIABLE listing_rc)
  if(NOT listing_rc EQUAL 0)
    message(FATAL_ERROR "listing the tests of ${TAVU_SUITE_EXE} failed (${listing_rc}):\n${listing}${listing_err}")
  endif()

  set(command "")
  foreach(word IN LISTS TAVU_SUITE_EMULATOR ITEMS "${TAVU_SUITE_EXE}")
    tavu_suite_bracket(quoted "${word}")
    string(APPEND command " ${quoted}")
  endforeach()
  tavu_suite_bracket(env "${TAVU_SUITE_ENV}")
  tavu_suite_bracket(dir "${TAVU_SUITE_DIR}")

  # A suite line is its name and a dot, maybe followed by a type comment; a
  # test line is indented. Anything else (gtest_main's greeting) is skipped.
  # A suite whose tests are all disabled runs nothing and is left out.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(content "")
  set(suite "")
  set(tests_run 0)
  foreach(line IN LISTS lines ITEMS "END_OF_LISTING.")
    if(line MATCHES "^([^ #]+)\\.( .*)?$")
      if(suite AND tests_run GREATER 0)
        math(EXPR limit "${TAVU_SUITE_TIMEOUT} * ${tests_run}")
        tavu_suite_bracket(name "${TAVU_SUITE_PREFIX}:${suite}")
        tavu_suite_bracket(filter "--gtest_filter=${suite}.*")
        string(APPEND content
          "add_test(${name}${command} ${filter})\n"
          "set_tests_properties(${name} PROPERTIES LABELS ${TAVU_SUITE_LABEL} TIMEOUT ${limit}"
          " WORKING_DIRECTORY ${dir} ENVIRONMENT ${env})\n")
      endif()
      set(suite "${CMAKE_MATCH_1}")
      set(tests_run 0)
    elseif(suite AND line MATCHES "^  ([^ ]+)")
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
        math(EXPR tests_run "${tests_run} + 1")
      endif()
    endif()
  endforeach()
  file(WRITE "${TAVU_SUITE_OUT}" "${content}")
endif()
include("${TAVU_SUITE_OUT}")
