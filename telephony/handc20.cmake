# The call state machine and the call-control exports of libzelo32.so. They join the library's
# object library, so the library's unit tests link the same code the library runs.
if(NOT TARGET zelo32_core)
  return()
endif()

target_sources(zelo32_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Admission.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Clear.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Connect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Indications.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Media.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Zelo32Calls.cpp)


# Tests: the rules against the library's code, the calls end to end through the built library
# and the simulated exchange (configured after this directory; its targets linked by name).
tavrix_add_gtest(handc20_unit_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handc20_unit_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/handc20_state_test.cpp
  LIBS zelo32_core)

if(TAVRIX_BUILD_TESTS AND EXISTS ${PROJECT_SOURCE_DIR}/sim/CMakeLists.txt)
  tavrix_add_gtest(handc20_e2e_test LABEL e2e TIMEOUT 300
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handc20_e2e_test.cpp
    LIBS tavrix_sim_client tavrix_platform fmt::fmt ${CMAKE_DL_LIBS}
    ENV ZELO32_WAIT_SCALE=0.02)
  target_include_directories(handc20_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(handc20_e2e_test PRIVATE ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(handc20_e2e_test zelo32)
endif()

if(TAVRIX_BUILD_TESTS AND EXISTS ${PROJECT_SOURCE_DIR}/sim/CMakeLists.txt)
  # Soaks of many lines on one primary-rate controller (fast pacing keeps them short).
  tavrix_add_gtest(handc20_soak_test LABEL e2e TIMEOUT 600
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handc20_soak_test.cpp
    LIBS tavrix_sim_client tavrix_platform fmt::fmt ${CMAKE_DL_LIBS})
  target_include_directories(handc20_soak_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(handc20_soak_test PRIVATE ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(handc20_soak_test zelo32)
endif()

# libFuzzer target (TAVRIX_FUZZ build): received indications through the dispatcher with a
# call up. Seeds: fuzz/corpus/handc20_fuzz/.
tavrix_add_fuzzer(handc20_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handc20_fuzz.cpp LIBS zelo32_core)
