# SFF page index, page decoding and page extraction (no Qt: the service and the fax viewer
# link it, and it is fuzzed alone); beside it fax printing through Qt Print Support and the
# printing progress window (only the fax viewer links the window).
add_library(tavrix_faximage STATIC ${CMAKE_CURRENT_LIST_DIR}/FaxImage.cpp)
target_include_directories(tavrix_faximage PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tavrix_faximage PUBLIC zelo32_capi tavrix_platform)
tavrix_target_defaults(tavrix_faximage)

find_package(Qt6 COMPONENTS Gui PrintSupport Widgets REQUIRED)
add_library(tavrix_faxprint STATIC ${CMAKE_CURRENT_LIST_DIR}/FaxImagePrint.cpp)
target_link_libraries(tavrix_faxprint PUBLIC tavrix_faximage Qt6::PrintSupport Qt6::Gui)
tavrix_target_defaults(tavrix_faxprint)
add_library(tavrix_abortdlg STATIC ${CMAKE_CURRENT_LIST_DIR}/Abortdlg.cpp)
target_link_libraries(tavrix_abortdlg PUBLIC tavrix_faxprint Qt6::Widgets)
tavrix_target_defaults(tavrix_abortdlg)

set(_faximage_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_add_fuzzer(faximage_fuzz SOURCES ${_faximage_tests}/faximage_fuzz.cpp LIBS tavrix_faximage)

if(TAVRIX_BUILD_TESTS)
  # The SFF writer and the outside-tool runner are shared with the service's fax suites.
  tavrix_add_gtest(service_faximage_tests LABEL unit
    SOURCES ${_faximage_tests}/faximage_decode_test.cpp
    LIBS tavrix_faximage tavrix_platform)
  tavrix_add_gtest(service_faxprint_tests LABEL unit
    SOURCES ${_faximage_tests}/faxprint_test.cpp
    LIBS tavrix_faxprint tavrix_platform)
  tavrix_add_gtest(service_abortdlg_tests LABEL gui
    SOURCES ${_faximage_tests}/abortdlg_test.cpp
    LIBS tavrix_abortdlg tavrix_platform
    ENV QT_QPA_PLATFORM=offscreen)
  # Printing into queues of a CUPS scheduler the test starts itself (skipped without cupsd).
  tavrix_add_gtest(service_faxprint_queue_tests LABEL e2e
    SOURCES ${_faximage_tests}/faxprint_queue_test.cpp
    LIBS tavrix_faxprint tavrix_platform)
  foreach(_t service_faximage_tests service_faxprint_tests service_abortdlg_tests service_faxprint_queue_tests)
    target_include_directories(${_t} PRIVATE ${TAVRIX_RUNTIME_TESTS} ${PROJECT_SOURCE_DIR}/service/tests)
  endforeach()
endif()
