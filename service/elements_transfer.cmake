# The call transfer, park and supplementary-services, and conference elements, with their
# end-to-end tests against the simulated exchange.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsPark.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsConference.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_transfer_tests ${CMAKE_CURRENT_LIST_DIR}/elements/tests)
if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_elements_transfer_e2e_tests LABEL e2e
    SOURCES ${_transfer_tests}/txElementsTransfer_e2e_test.cpp
            ${_transfer_tests}/txElementsPark_e2e_test.cpp
            ${_transfer_tests}/txElementsConference_e2e_test.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_elements_transfer_e2e_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/runtime/tests ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(service_elements_transfer_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(service_elements_transfer_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32)
endif()
