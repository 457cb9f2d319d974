# The element kit (what every element executor shares) and the elements of call acceptance and
# hang-up, sub-project call and return, external events, programs, text files, groups and the
# placeholders, with their event-script and end-to-end tests.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementKit.cpp)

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
