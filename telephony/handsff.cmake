# Fax send and receive of libzelo32.so and its SFF file services. The SFF units (reader,
# stream parsers, TIFF conversion) are a static library of their own, so their tests and the
# fuzz target need no instances; the instance glue and the exports join the library's object
# library.
add_library(zelo32_sff STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fax/HandsffFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fax/HandsffTiff.cpp)
set_target_properties(zelo32_sff PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(zelo32_sff PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zelo32_sff PUBLIC zelo32_capi zelo32_media tavrix_platform)
tavrix_target_defaults(zelo32_sff)

# libFuzzer target (TAVRIX_FUZZ build): SFF files through the page census and the TIFF
# conversion. Seeds: fuzz/corpus/handsff_fuzz/.
tavrix_add_fuzzer(handsff_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handsff_fuzz.cpp LIBS zelo32_sff)

if(NOT TARGET zelo32_core)
  return()
endif()

target_sources(zelo32_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fax/Handsff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fax/HandsffExport.cpp)
target_link_libraries(zelo32_core PUBLIC zelo32_sff)

# Tests: the SFF units against hand-built documents, with libtiff reading what is written;
# the fax calls end to end through the built library and the simulated exchange, sfftobmp
# reading what is received.
tavrix_require_packages(TIFF libtiff-4)
if(TAVRIX_BUILD_TESTS)
  tavrix_add_gtest(handsff_unit_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handsff_unit_test.cpp
    LIBS zelo32_sff PkgConfig::TIFF)
endif()
tavrix_add_zelo32_e2e(handsff_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handsff_e2e_test.cpp
  LIBS zelo32_sff PkgConfig::TIFF
  ENV ZELO32_WAIT_SCALE=0.1)
