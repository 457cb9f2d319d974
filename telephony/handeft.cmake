# The file transfer (its units, the client and server engine, the exports): part of
# libzelo32.so's object library.
if(NOT TARGET zelo32_core)
  return()
endif()

target_sources(zelo32_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/data/handeftPdu.cpp)

tavrix_add_fuzzer(handeft_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handeft_fuzz.cpp LIBS zelo32_core)

if(TAVRIX_BUILD_TESTS)
  tavrix_add_gtest(handeft_unit_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handeft_unit_test.cpp
    LIBS zelo32_core)
endif()
