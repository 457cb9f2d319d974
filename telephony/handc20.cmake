# The call state machine and the call-control exports of libzelo32.so. They join the library's
# object library, so the library's unit tests link the same code the library runs.
if(NOT TARGET zelo32_core)
  return()
endif()

target_sources(zelo32_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/calls/Handc20Admission.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calls/Handc20Clear.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calls/Handc20Connect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calls/Handc20Indications.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calls/Handc20Media.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calls/Handc20Requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calls/Handc20Rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exports/Zelo32Calls.cpp)


# Tests: the rules against the library's code, the calls end to end through the built library
# and the simulated exchange (configured after this directory; its targets linked by name).
tavrix_add_gtest(handc20_unit_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handc20_unit_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/handc20_state_test.cpp
  LIBS zelo32_core)

# Waits at a quarter: the time-out cases stay short, while a confirmation still has a second
# on a loaded machine under the sanitizers.
tavrix_add_zelo32_e2e(handc20_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handc20_e2e_test.cpp
  ENV ZELO32_WAIT_SCALE=0.25)

# Soaks of many lines on one primary-rate controller (fast pacing keeps them short).
tavrix_add_zelo32_e2e(handc20_soak_test TIMEOUT 600 SERIAL
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handc20_soak_test.cpp)

# libFuzzer target (TAVRIX_FUZZ build): received indications through the dispatcher with a
# call up. Seeds: fuzz/corpus/handc20_fuzz/.
tavrix_add_fuzzer(handc20_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handc20_fuzz.cpp LIBS zelo32_core)
