# G.711 conversions and the DTMF detector of the telephony library, side by side with spandsp.
if(TARGET zelo32_media)
  if(NOT TARGET PkgConfig::SPANDSP)
    pkg_check_modules(SPANDSP IMPORTED_TARGET spandsp)
  endif()
  if(TARGET PkgConfig::SPANDSP)
    tavrix_add_bench(media_bench
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_bench.cpp
      LIBS zelo32_media PkgConfig::SPANDSP)
  endif()
endif()
