# The file transfer (its units, the client and server engine, the exports): part of
# libzelo32.so's object library.
if(NOT TARGET zelo32_core)
  return()
endif()

target_sources(zelo32_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/data/handeft.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data/handeftPdu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exports/Zelo32Eft.cpp)

tavrix_add_fuzzer(handeft_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handeft_fuzz.cpp LIBS zelo32_core)

if(TAVRIX_BUILD_TESTS)
  tavrix_add_gtest(handeft_unit_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handeft_unit_test.cpp
    LIBS zelo32_core)
endif()

# Client and server: two instances over a loopback data call of the simulated exchange.
if(TAVRIX_BUILD_TESTS AND EXISTS ${PROJECT_SOURCE_DIR}/sim/CMakeLists.txt)
  tavrix_add_gtest(handeft_e2e_test LABEL e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handeft_e2e_test.cpp
    LIBS zelo32_core tavrix_sim_client tavrix_platform fmt::fmt ${CMAKE_DL_LIBS})
  target_include_directories(handeft_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(handeft_e2e_test PRIVATE ZELO32_LIB_PATH="")
endif()
