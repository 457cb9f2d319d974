# Tests of the CAPI message layer. libcapi20 (capiutils) is the independent oracle of the
# composer and is linked into the tests only.
tavrix_add_gtest(capi_message_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capi_message_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/capi_builders_test.cpp
  LIBS zelo32_capi)

pkg_check_modules(ZELO32_LIBCAPI20 IMPORTED_TARGET capi20)
if(ZELO32_LIBCAPI20_FOUND)
  tavrix_add_gtest(capi_oracle_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/capi_oracle_test.cpp
    LIBS zelo32_capi PkgConfig::ZELO32_LIBCAPI20)
endif()

pkg_check_modules(ZELO32_LIBTIFF IMPORTED_TARGET libtiff-4)
if(ZELO32_LIBTIFF_FOUND)
  tavrix_add_gtest(fax_line_codec_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fax_line_codec_test.cpp
    LIBS zelo32_capi PkgConfig::ZELO32_LIBTIFF)
  pkg_check_modules(ZELO32_SPANDSP IMPORTED_TARGET spandsp)
  if(ZELO32_SPANDSP_FOUND AND TARGET fax_line_codec_test)
    target_link_libraries(fax_line_codec_test PRIVATE PkgConfig::ZELO32_SPANDSP)
    target_compile_definitions(fax_line_codec_test PRIVATE ZELO32_HAVE_SPANDSP=1)
  endif()
endif()

tavrix_add_gtest(capi_trace_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capi_trace_test.cpp
  LIBS zelo32_capi)

tavrix_add_fuzzer(capi_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capi_fuzz.cpp
  LIBS zelo32_capi)
