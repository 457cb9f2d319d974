# The element protocol, the element classes as the project loader sees them, the kit every element executor shares (status texts, target variables, workers, rules), and
# what elements ask of their line, of their project and of the service (the line, the engine and
# the loader implement these).
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txElement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementProject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsCall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementKit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementKitFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementRules.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

# The kit's suites also run the elements of call acceptance, events, programs, text files,
# groups and sub-projects through their event scripts and over the exchange.
set(_kit_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_service_test(service_element_kit_tests LABEL unit
  SOURCES ${_kit_tests}/elements_kit_test.cpp)

add_executable(tavrix_exec_helper ${_kit_tests}/elements_exec_helper.cpp)
tavrix_service_test(service_elements_call_tests LABEL unit
  SOURCES ${_kit_tests}/elements_call_script_test.cpp
          ${_kit_tests}/elements_call_files_test.cpp
  DEFS EXEC_HELPER_PATH="$<TARGET_FILE:tavrix_exec_helper>"
  DEPS tavrix_exec_helper)
tavrix_service_test(service_elements_call_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${_kit_tests}/elements_call_e2e_test.cpp
  LIBS tavrix_sim_phone
  DEFS PROJECTS_DIR="${PROJECT_SOURCE_DIR}/tests/data/projects"
       DEMO_PROJECT_FILE="${PROJECT_SOURCE_DIR}/tests/data/demo/demo.trx")
