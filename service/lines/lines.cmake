# The lines: the line object, the engine as the lines see it (tLineEngine), admission, running
# a project, system variables, what the line reads of the speech engine, call reports and the
# call log, and the call's tables and libraries of the table and DLL elements.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txLineEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txLineCall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txLineRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txLineVars.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txLineSpeech.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txLineLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txLineCallFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txLineDatabases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txLineDlls.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

tavrix_service_test(service_line_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LineUnitTest.cpp)
tavrix_service_test(service_line_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LineE2eTest.cpp)
tavrix_service_test(service_line_soak_tests EXCHANGE LABEL e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LineSoakTest.cpp)
tavrix_service_test(service_status_lines_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/StatusLinesE2eTest.cpp)
tavrix_service_test(service_line_end_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LineEndE2eTest.cpp
  DEFS DLL_SLOWSTART_PATH="$<TARGET_FILE:tavrix_dll_slowstart>" DEPS tavrix_dll_slowstart)
