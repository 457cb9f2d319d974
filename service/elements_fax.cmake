# The fax element and the paging element, with their event scripts on the library stand-in and
# their end-to-end tests over the simulated exchange.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsFax.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsFaxEvents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsPaging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsPagingEvents.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_fax_tests ${CMAKE_CURRENT_LIST_DIR}/elements/tests)
tavrix_add_gtest(service_elements_fax_tests LABEL unit
  SOURCES ${_fax_tests}/fax_element_test.cpp ${_fax_tests}/paging_element_test.cpp
  LIBS tavrix_service)
target_include_directories(service_elements_fax_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/runtime/tests ${CMAKE_CURRENT_LIST_DIR}/tests)
target_compile_definitions(service_elements_fax_tests PRIVATE
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>")
add_dependencies(service_elements_fax_tests fake_zelo32)

if(TARGET zelo32 AND TARGET tavrix_sim_client AND TARGET tavrix_sim_peers)
  tavrix_add_gtest(service_elements_fax_e2e_tests LABEL e2e
    SOURCES ${_fax_tests}/fax_e2e_test.cpp ${_fax_tests}/paging_e2e_test.cpp
    LIBS tavrix_service tavrix_sim_client tavrix_sim_peers)
  target_include_directories(service_elements_fax_e2e_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/runtime/tests ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(service_elements_fax_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(service_elements_fax_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32)
endif()
