# Supplementary services, line interconnect with the echo canceller, and the B-protocol switch
# with the SMS data link: part of libzelo32.so's object library.
if(NOT TARGET zelo32_core)
  return()
endif()

target_sources(zelo32_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/calls/Handc20Interconnect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calls/Handc20Sms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calls/Handc20Supplementary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calls/Handc20SupplementaryInvoke.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exports/Zelo32Interconnect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exports/Zelo32Supplementary.cpp)

# Tests: the invoke forms and the SMS units against the library's code, the services end to end
# through the built library and the simulated exchange.
tavrix_add_gtest(supplementary_unit_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/supplementary_unit_test.cpp
  LIBS zelo32_core)

tavrix_add_zelo32_e2e(supplementary_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/supplementary_e2e_test.cpp
  ENV ZELO32_WAIT_SCALE=0.25)

# The switch and the SMS units through the library's own objects in the test process.
if(TAVRIX_BUILD_TESTS AND EXISTS ${PROJECT_SOURCE_DIR}/sim/CMakeLists.txt)
  tavrix_add_gtest(supplementary_sms_test LABEL e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/supplementary_sms_test.cpp
    LIBS zelo32_core tavrix_sim_client tavrix_platform fmt::fmt ${CMAKE_DL_LIBS}
    ENV ZELO32_WAIT_SCALE=0.25)
  target_include_directories(supplementary_sms_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(supplementary_sms_test PRIVATE ZELO32_LIB_PATH="")
endif()
