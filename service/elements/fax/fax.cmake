# The fax and paging elements, fax printing through Qt Print Support (over the SFF decoder of
# runtime/fax), and the printing progress dialog (only the fax viewer links it).

find_package(Qt6 COMPONENTS Gui PrintSupport Widgets REQUIRED)
add_library(tavrix_faxprint STATIC ${CMAKE_CURRENT_LIST_DIR}/FaxImagePrint.cpp)
target_include_directories(tavrix_faxprint PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tavrix_faxprint PUBLIC tavrix_faximage Qt6::PrintSupport Qt6::Gui)
tavrix_target_defaults(tavrix_faxprint)
add_library(tavrix_abortdlg STATIC ${CMAKE_CURRENT_LIST_DIR}/Abortdlg.cpp)
target_link_libraries(tavrix_abortdlg PUBLIC tavrix_faxprint Qt6::Widgets)
tavrix_target_defaults(tavrix_abortdlg)

target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txElementsFax.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsFaxEvents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsPaging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsPagingEvents.cpp)
target_link_libraries(tavrix_service PUBLIC tavrix_faxprint)

set(_fax_tests ${CMAKE_CURRENT_LIST_DIR}/tests)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

tavrix_add_gtest(service_faxprint_tests LABEL unit
  SOURCES ${_fax_tests}/faxprint_test.cpp
  LIBS tavrix_faxprint tavrix_platform)
tavrix_add_gtest(service_abortdlg_tests LABEL gui
  SOURCES ${_fax_tests}/abortdlg_test.cpp
  LIBS tavrix_abortdlg tavrix_platform
  ENV QT_QPA_PLATFORM=offscreen)
# Printing into queues of a CUPS scheduler the test starts itself (skipped without cupsd).
tavrix_add_gtest(service_faxprint_queue_tests LABEL e2e
  SOURCES ${_fax_tests}/faxprint_queue_test.cpp
  LIBS tavrix_faxprint tavrix_platform)
foreach(_t service_faxprint_tests service_abortdlg_tests service_faxprint_queue_tests)
  target_include_directories(${_t} PRIVATE ${TAVRIX_RUNTIME_TESTS} ${PROJECT_SOURCE_DIR}/service/tests)
endforeach()

tavrix_service_test(service_elements_fax_tests LABEL unit
  SOURCES ${_fax_tests}/fax_element_test.cpp ${_fax_tests}/paging_element_test.cpp)
if(TARGET tavrix_sim_peers)
  tavrix_service_test(service_elements_fax_e2e_tests EXCHANGE LABEL e2e
    SOURCES ${_fax_tests}/fax_e2e_test.cpp ${_fax_tests}/paging_e2e_test.cpp
    LIBS tavrix_sim_peers)
endif()
