# Test discovery as CMake's GoogleTest module does it (gtest_discover_tests), except that a
# discovered test gets no SKIP_REGULAR_EXPRESSION: ctest would count any test whose output holds
# gtest's skip marker as skipped, whatever its exit code (a failed test echoing a child's
# output, a skipped test whose leak check then failed). The skip is the exit code 77 that
# scripts/run_test.sh gives a cleanly ended program whose tests were all skipped.
include(GoogleTestAddTests)

# The module writes each test's properties through add_command; the earlier definition stays
# callable as _add_command.
function(add_command NAME TEST_NAME)
  set(args "")
  set(drop FALSE)
  foreach(arg ${ARGN})
    if(drop)
      set(drop FALSE)
    elseif(NAME STREQUAL "set_tests_properties" AND arg STREQUAL "SKIP_REGULAR_EXPRESSION")
      set(drop TRUE)
    else()
      list(APPEND args "${arg}")
    endif()
  endforeach()
  _add_command(${NAME} "${TEST_NAME}" ${args})
  set(script "${script}" PARENT_SCOPE)
  set(flush_tests_MODE "${flush_tests_MODE}" PARENT_SCOPE)
endfunction()
