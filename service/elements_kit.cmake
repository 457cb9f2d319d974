# The element kit (what every element executor shares) and the elements of call acceptance and
# hang-up, sub-project call and return, external events, programs, text files, groups and the
# placeholders, with their event-script and end-to-end tests.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementKit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsCallAccept.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsCallEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsCallExec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsCallGroup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsCallProject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsCallText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsIntegrationPlaceholder.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_kit_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_add_gtest(service_element_kit_tests LABEL unit
  SOURCES ${_kit_tests}/elements_kit_test.cpp
  LIBS tavrix_service)
target_include_directories(service_element_kit_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
target_compile_definitions(service_element_kit_tests PRIVATE
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>")
add_dependencies(service_element_kit_tests fake_zelo32)

add_executable(tavrix_exec_helper ${_kit_tests}/elements_exec_helper.cpp)
tavrix_add_gtest(service_elements_call_tests LABEL unit
  SOURCES ${_kit_tests}/elements_call_script_test.cpp
          ${_kit_tests}/elements_call_files_test.cpp
  LIBS tavrix_service)
target_include_directories(service_elements_call_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
target_compile_definitions(service_elements_call_tests PRIVATE
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
  EXEC_HELPER_PATH="$<TARGET_FILE:tavrix_exec_helper>")
add_dependencies(service_elements_call_tests fake_zelo32 tavrix_exec_helper)

if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_elements_call_e2e_tests LABEL e2e
    SOURCES ${_kit_tests}/elements_call_e2e_test.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_elements_call_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_definitions(service_elements_call_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>"
    PROJECTS_DIR="${PROJECT_SOURCE_DIR}/tests/data/projects")
  add_dependencies(service_elements_call_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32)
endif()
