# DTMF detection and sending wired to the instances, the call indications beyond call
# progress, and the wave file exports of libzelo32.so. They join the library's object library.
if(NOT TARGET zelo32_core)
  return()
endif()

target_sources(zelo32_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/calls/Handc20Info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calls/Handc20InfoFacility.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/HandwaveDtmfLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/HandwaveDtmfLineInstance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/HandwaveDtmfLineSend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exports/Zelo32WaveTools.cpp)
target_link_libraries(zelo32_core PUBLIC zelo32_media)

tavrix_require_packages(SPANDSP spandsp)
tavrix_require_packages(SNDFILE sndfile)
if(TAVRIX_BUILD_TESTS)
  tavrix_add_gtest(handdtmf_unit_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handdtmf_unit_test.cpp
    LIBS zelo32_core PkgConfig::SPANDSP)
endif()

# End to end through the built library and the simulated exchange (configured after this
# directory; its targets linked by name). libsndfile reads back what the library writes.
tavrix_add_zelo32_e2e(handdtmf_wavetools_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handdtmf_wavetools_test.cpp
  LIBS PkgConfig::SNDFILE
  ENV ZELO32_WAIT_SCALE=0.25)
# Real waits: the delayed switch-off of digit reporting is counted in timer ticks.
tavrix_add_zelo32_e2e(handdtmf_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handdtmf_e2e_test.cpp
  LIBS zelo32_media PkgConfig::SNDFILE PkgConfig::SPANDSP)
