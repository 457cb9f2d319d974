# SFF page index, page decoding and page extraction (no Qt: the service and the fax viewer
# link it, and it is fuzzed alone).
add_library(tavrix_faximage STATIC ${CMAKE_CURRENT_LIST_DIR}/FaxImage.cpp)
target_include_directories(tavrix_faximage PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tavrix_faximage PUBLIC zelo32_capi)
tavrix_target_defaults(tavrix_faximage)

set(_faximage_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_add_fuzzer(faximage_fuzz SOURCES ${_faximage_tests}/faximage_fuzz.cpp LIBS tavrix_faximage)

if(TAVRIX_BUILD_TESTS)
  # The SFF writer and the outside-tool runner are shared with the service's fax suites.
  tavrix_add_gtest(service_faximage_tests LABEL unit
    SOURCES ${_faximage_tests}/faximage_decode_test.cpp
    LIBS tavrix_faximage tavrix_platform)
  target_include_directories(service_faximage_tests PRIVATE ${TAVRIX_RUNTIME_TESTS} ${PROJECT_SOURCE_DIR}/service/tests)
endif()
