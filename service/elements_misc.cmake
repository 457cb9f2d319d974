# SFF page decoding (no Qt: the service and the fax viewer link it), fax printing through Qt
# Print Support, the printing progress dialog (only the fax viewer links it), and the
# miscellaneous element with its worker operations.
add_library(tavrix_faximage STATIC ${CMAKE_CURRENT_LIST_DIR}/elements/FaxImage.cpp)
target_include_directories(tavrix_faximage PUBLIC ${CMAKE_CURRENT_LIST_DIR}/elements)
target_link_libraries(tavrix_faximage PUBLIC zelo32_capi)
tavrix_target_defaults(tavrix_faximage)

find_package(Qt6 COMPONENTS Gui PrintSupport Widgets REQUIRED)
add_library(tavrix_faxprint STATIC ${CMAKE_CURRENT_LIST_DIR}/elements/FaxImagePrint.cpp)
target_link_libraries(tavrix_faxprint PUBLIC tavrix_faximage Qt6::PrintSupport Qt6::Gui)
tavrix_target_defaults(tavrix_faxprint)
add_library(tavrix_abortdlg STATIC ${CMAKE_CURRENT_LIST_DIR}/elements/Abortdlg.cpp)
target_link_libraries(tavrix_abortdlg PUBLIC tavrix_faxprint Qt6::Widgets)
tavrix_target_defaults(tavrix_abortdlg)

target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsMisc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsMiscWorkers.cpp)
target_link_libraries(tavrix_service PUBLIC tavrix_faxprint)

tavrix_add_fuzzer(faximage_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/faximage_fuzz.cpp LIBS tavrix_faximage)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_misc_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_add_gtest(service_faximage_tests LABEL unit
  SOURCES ${_misc_tests}/faximage_decode_test.cpp
  LIBS tavrix_faximage tavrix_platform)
target_include_directories(service_faximage_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
tavrix_add_gtest(service_faxprint_tests LABEL unit
  SOURCES ${_misc_tests}/faxprint_test.cpp
  LIBS tavrix_faxprint tavrix_platform)
target_include_directories(service_faxprint_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
tavrix_add_gtest(service_abortdlg_tests LABEL gui
  SOURCES ${_misc_tests}/abortdlg_test.cpp
  LIBS tavrix_abortdlg tavrix_platform
  ENV QT_QPA_PLATFORM=offscreen)
target_include_directories(service_abortdlg_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
tavrix_add_gtest(service_elements_misc_tests LABEL unit
  SOURCES ${_misc_tests}/elements_misc_script_test.cpp
  LIBS tavrix_service)
target_include_directories(service_elements_misc_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
target_compile_definitions(service_elements_misc_tests PRIVATE
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>")
add_dependencies(service_elements_misc_tests fake_zelo32)

if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_elements_misc_e2e_tests LABEL e2e
    SOURCES ${_misc_tests}/elements_misc_e2e_test.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_elements_misc_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_definitions(service_elements_misc_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(service_elements_misc_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32)
endif()
