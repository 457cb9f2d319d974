# The miscellaneous element with its worker operations, the program element, the DLL call
# element (libffi), the read-out element with its phrase building, and the placeholders.
find_library(TAVRIX_FFI_LIB ffi REQUIRED)
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txElementsMisc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsMiscWorkers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsCallExec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsDll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsDllCall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsReadOut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsReadOutPhrases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsIntegrationPlaceholder.cpp)
target_link_libraries(tavrix_service PRIVATE ${TAVRIX_FFI_LIB})

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_misc_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_service_test(service_elements_misc_tests LABEL unit
  SOURCES ${_misc_tests}/elements_misc_script_test.cpp)
tavrix_service_test(service_elements_misc_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${_misc_tests}/elements_misc_e2e_test.cpp)

add_library(tavrix_dll_testlib SHARED ${_misc_tests}/elements_dll_testlib.cpp)
target_include_directories(tavrix_dll_testlib PRIVATE ${CMAKE_CURRENT_LIST_DIR})
set_target_properties(tavrix_dll_testlib PROPERTIES CXX_VISIBILITY_PRESET hidden)
add_library(tavrix_dll_slowstart SHARED ${_misc_tests}/elements_dll_slowstart.cpp)
set_target_properties(tavrix_dll_slowstart PROPERTIES CXX_VISIBILITY_PRESET hidden)
tavrix_service_test(service_elements_dll_tests LABEL unit
  SOURCES ${_misc_tests}/elements_dll_test.cpp
  LIBS ${CMAKE_DL_LIBS}
  DEFS DLL_TESTLIB_PATH="$<TARGET_FILE:tavrix_dll_testlib>"
  DEPS tavrix_dll_testlib)

tavrix_service_test(service_elements_readout_tests LABEL unit
  SOURCES ${_misc_tests}/readout_phrases_test.cpp
          ${_misc_tests}/readout_element_test.cpp)
tavrix_service_test(service_elements_readout_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${_misc_tests}/readout_e2e_test.cpp)
