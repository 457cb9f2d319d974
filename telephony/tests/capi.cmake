# Tests of the CAPI message layer. libcapi20 (capiutils) is the independent oracle of the
# composer and is linked into the tests only.
tavrix_add_gtest(capi_message_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capi_message_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/capi_builders_test.cpp
  LIBS zelo32_capi)

tavrix_require_packages(ZELO32_LIBCAPI20 capi20)
tavrix_add_gtest(capi_oracle_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capi_oracle_test.cpp
  LIBS zelo32_capi PkgConfig::ZELO32_LIBCAPI20)

tavrix_require_packages(ZELO32_LIBTIFF libtiff-4)
tavrix_require_packages(ZELO32_SPANDSP spandsp)
tavrix_add_gtest(fax_line_codec_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fax_line_codec_test.cpp
  LIBS zelo32_capi PkgConfig::ZELO32_LIBTIFF PkgConfig::ZELO32_SPANDSP)
if(TARGET fax_line_codec_test)
  target_compile_definitions(fax_line_codec_test PRIVATE ZELO32_HAVE_SPANDSP=1)
endif()

tavrix_add_gtest(capi_trace_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capi_trace_test.cpp
  LIBS zelo32_capi)

tavrix_add_fuzzer(capi_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capi_fuzz.cpp
  LIBS zelo32_capi)

tavrix_add_fuzzer(fuzz_trace_decoder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_trace_decoder.cpp
  LIBS zelo32_capi)
