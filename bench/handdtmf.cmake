# Talk-off of the DTMF detector: German speech from espeak-ng (no digits in it), our detector
# side by side with spandsp's receiver. Speech is made at start-up; without espeak-ng or sox
# the run reports that it was skipped.
if(TARGET zelo32_media)
  if(NOT TARGET PkgConfig::SPANDSP)
    pkg_check_modules(SPANDSP IMPORTED_TARGET spandsp)
  endif()
  if(TARGET PkgConfig::SPANDSP)
    tavrix_add_bench(handdtmf_bench
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/handdtmf_bench.cpp
      LIBS zelo32_media PkgConfig::SPANDSP)
  endif()
endif()
