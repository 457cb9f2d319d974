# Compose and parse of CAPI messages beside libcapi20's capiutils, and the fax line codec.
if(TARGET zelo32_capi)
  if(NOT TARGET PkgConfig::ZELO32_LIBCAPI20)
    pkg_check_modules(ZELO32_LIBCAPI20 IMPORTED_TARGET capi20)
  endif()
  if(TARGET PkgConfig::ZELO32_LIBCAPI20)
    tavrix_add_bench(capi_bench OWN_MAIN
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/capi_bench.cpp
      LIBS zelo32_capi PkgConfig::ZELO32_LIBCAPI20)
  endif()
endif()
