# The DLL call element and the table database element, with the desktop table layer they
# stand on (its own static library, built here while the service is its only user).
if(NOT TARGET tavrix_desktopdb)
  add_subdirectory(${PROJECT_SOURCE_DIR}/platform/desktopdb ${CMAKE_BINARY_DIR}/platform/desktopdb)
endif()

find_library(TAVRIX_FFI_LIB ffi REQUIRED)
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsDatabaseInit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsDll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsDllCall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsDllLoad.cpp)
target_link_libraries(tavrix_service PUBLIC tavrix_desktopdb PRIVATE ${TAVRIX_FFI_LIB})

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_dll_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
add_library(tavrix_dll_testlib SHARED ${_dll_tests}/elements_dll_testlib.cpp)
target_include_directories(tavrix_dll_testlib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/elements)
set_target_properties(tavrix_dll_testlib PROPERTIES CXX_VISIBILITY_PRESET hidden)
tavrix_add_gtest(service_elements_dll_tests LABEL unit
  SOURCES ${_dll_tests}/elements_dll_test.cpp
          ${_dll_tests}/elements_database_test.cpp
  LIBS tavrix_service ${CMAKE_DL_LIBS})
target_include_directories(service_elements_dll_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
target_compile_definitions(service_elements_dll_tests PRIVATE
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
  DLL_TESTLIB_PATH="$<TARGET_FILE:tavrix_dll_testlib>")
add_dependencies(service_elements_dll_tests fake_zelo32 tavrix_dll_testlib)

if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_elements_database_e2e_tests LABEL e2e
    SOURCES ${_dll_tests}/elements_database_e2e_test.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_elements_database_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_definitions(service_elements_database_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(service_elements_database_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32)
endif()
