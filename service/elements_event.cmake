# The event element (cross-line work) and the read-out element with its phrase building, with
# their table, event-script and end-to-end tests.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsReadOut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsReadOutPhrases.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_event_tests ${CMAKE_CURRENT_LIST_DIR}/elements/tests)
tavrix_add_gtest(service_elements_readout_tests LABEL unit
  SOURCES ${_event_tests}/readout_phrases_test.cpp
          ${_event_tests}/readout_element_test.cpp
  LIBS tavrix_service)
target_include_directories(service_elements_readout_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/runtime/tests ${CMAKE_CURRENT_LIST_DIR}/tests)
target_compile_definitions(service_elements_readout_tests PRIVATE
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>")
add_dependencies(service_elements_readout_tests fake_zelo32)

if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_elements_event_e2e_tests LABEL e2e
    SOURCES ${_event_tests}/event_e2e_test.cpp
            ${_event_tests}/readout_e2e_test.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_elements_event_e2e_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/runtime/tests ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(service_elements_event_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(service_elements_event_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32)
endif()
