# Paging over a data call (TAP, UCP) and the exports of the SMS data link: part of
# libzelo32.so's object library.
if(NOT TARGET zelo32_core)
  return()
endif()

target_sources(zelo32_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/data/Paging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data/PagingFrames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exports/Zelo32Paging.cpp)

if(TAVRIX_BUILD_TESTS AND EXISTS ${PROJECT_SOURCE_DIR}/sim/CMakeLists.txt)
  # The frames against the simulated paging centre's own framing and checksums.
  tavrix_add_gtest(paging_unit_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/paging_unit_test.cpp
    LIBS zelo32_core tavrix_sim_peers)
  # TAP and UCP calls and the SMS exports through the library's objects in the test process.
  tavrix_add_gtest(paging_e2e_test LABEL e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/paging_e2e_test.cpp
    LIBS zelo32_core tavrix_sim_peers tavrix_platform fmt::fmt ${CMAKE_DL_LIBS}
    ENV ZELO32_WAIT_SCALE=0.25)
  target_include_directories(paging_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(paging_e2e_test PRIVATE ZELO32_LIB_PATH="")
endif()
