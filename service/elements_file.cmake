# Run time of the file element and of the registry and ini-file element, with their tests.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsFileList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsFileOps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsSysFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsSysFileIni.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_file_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_add_gtest(service_elements_file_tests LABEL unit
  SOURCES ${_file_tests}/elements_file_test.cpp
          ${_file_tests}/elements_sysfile_test.cpp
  LIBS tavrix_service)
target_include_directories(service_elements_file_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
target_compile_definitions(service_elements_file_tests PRIVATE
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>")
add_dependencies(service_elements_file_tests fake_zelo32)

if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_elements_file_e2e_tests LABEL e2e
    SOURCES ${_file_tests}/elements_file_e2e_test.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_elements_file_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_definitions(service_elements_file_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(service_elements_file_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32)
endif()
