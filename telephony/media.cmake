# The self-contained audio units of the telephony library: G.711 tables and conversions,
# the DTMF/fax-tone detector and tone generator, wave file information, truncation and
# conversion. No CAPI and no instance state; linked into libzelo32.so.
add_library(zelo32_media STATIC
  ${CMAKE_CURRENT_LIST_DIR}/media/HandwaveG711.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/HandwaveDtmf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/HandwaveFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/HandwaveFileConvert.cpp
)
set_target_properties(zelo32_media PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(zelo32_media PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zelo32_media PUBLIC fmt::fmt tavrix_platform)
tavrix_target_defaults(zelo32_media)

# spandsp is the independent peer of the tests and benchmarks only.
tavrix_require_packages(SPANDSP spandsp)

if(TAVRIX_BUILD_TESTS)
  tavrix_add_gtest(media_g711_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/media_g711_test.cpp
    LIBS zelo32_media PkgConfig::SPANDSP)
  tavrix_add_gtest(media_wavefile_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/media_wavefile_test.cpp
    LIBS zelo32_media PkgConfig::SPANDSP)
  tavrix_add_gtest(media_dtmf_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/media_dtmf_test.cpp
    LIBS zelo32_media PkgConfig::SPANDSP)
endif()

# libFuzzer target (TAVRIX_FUZZ build): wave files through the play check, the information
# reader, the truncation and the conversion. Seeds: fuzz/corpus/wavefile_fuzz/.
tavrix_add_fuzzer(wavefile_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/wavefile_fuzz.cpp LIBS zelo32_media)
