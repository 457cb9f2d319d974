# The lines: admission, running a project, system variables, call reports and the call log.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txLineCall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txLineRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txLineVars.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txLineLog.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

tavrix_add_gtest(service_line_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LineUnitTest.cpp
  LIBS tavrix_service)

if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_line_e2e_tests LABEL e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LineE2eTest.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_line_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_definitions(service_line_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${TAVRIX_SERVICE_LANGUAGE_FILE}"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(service_line_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32)
endif()
