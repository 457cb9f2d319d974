# Run time of the start, hang-up, support point, assignment, compare and outgoing-call
# elements, and the rules they share with other elements.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsFlow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txRufElement.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_flow_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_add_gtest(service_elements_flow_tests LABEL unit
  SOURCES ${_flow_tests}/elements_flow_rules_test.cpp
          ${_flow_tests}/elements_flow_script_test.cpp
  LIBS tavrix_service)
target_include_directories(service_elements_flow_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
target_compile_definitions(service_elements_flow_tests PRIVATE
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>")
add_dependencies(service_elements_flow_tests fake_zelo32)

if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_elements_flow_e2e_tests LABEL e2e
    SOURCES ${_flow_tests}/elements_flow_e2e_test.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_elements_flow_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_definitions(service_elements_flow_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(service_elements_flow_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32)
endif()
