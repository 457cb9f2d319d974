# Run time of the start, hang-up, support point, assignment and compare elements, of external
# events, groups and sub-project call and return, and of the cross-line event element.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txElementsFlow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsCallEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsCallGroup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsCallProject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsEvent.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_flow_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_service_test(service_elements_flow_tests LABEL unit
  SOURCES ${_flow_tests}/elements_flow_rules_test.cpp
          ${_flow_tests}/elements_flow_script_test.cpp)
tavrix_service_test(service_elements_flow_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${_flow_tests}/elements_flow_e2e_test.cpp)
tavrix_service_test(service_elements_event_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${_flow_tests}/event_e2e_test.cpp)
