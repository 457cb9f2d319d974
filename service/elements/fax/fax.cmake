# The fax and paging elements; fax printing is runtime/fax's tavrix_faxprint.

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

tavrix_service_test(service_elements_fax_tests LABEL unit
  SOURCES ${_fax_tests}/fax_element_test.cpp ${_fax_tests}/paging_element_test.cpp)
if(TARGET tavrix_sim_peers)
  tavrix_service_test(service_elements_fax_e2e_tests EXCHANGE LABEL e2e
    SOURCES ${_fax_tests}/fax_e2e_test.cpp ${_fax_tests}/paging_e2e_test.cpp
    LIBS tavrix_sim_peers)
endif()
