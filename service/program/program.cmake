# The program tavrix-service: run modes, the systemd hand-shake, the single-instance lock, the
# journal events, the unit file, the message socket, and the composition that plugs the TCP
# command server, the bus binding and the remote interfaces into the engine.
target_sources(tavrix_service PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TavrixServiceMain.cpp)

add_executable(tavrix-service ${CMAKE_CURRENT_LIST_DIR}/TavrixService.cpp)
target_link_libraries(tavrix-service PRIVATE tavrix_service)
tavrix_target_defaults(tavrix-service)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

tavrix_service_test(service_program_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ProgramTest.cpp
  DEFS TAVRIX_SERVICE_BINARY="$<TARGET_FILE:tavrix-service>" TAVRIX_REG_BINARY="$<TARGET_FILE:tavrix-reg>"
  DEPS tavrix-service tavrix-reg)
tavrix_service_test(service_program_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ProgramE2eTest.cpp
  DEFS TAVRIX_SERVICE_BINARY="$<TARGET_FILE:tavrix-service>" DLL_TESTLIB_PATH="$<TARGET_FILE:tavrix_dll_testlib>"
       DLL_SLOWSTART_PATH="$<TARGET_FILE:tavrix_dll_slowstart>"
  DEPS tavrix-service tavrix_dll_testlib tavrix_dll_slowstart)
if(TARGET service_program_e2e_tests AND TARGET tavrix-asr)
  # The speech engine the service opens its recognition contexts with.
  target_compile_definitions(service_program_e2e_tests PRIVATE ASR_ADAPTER_PATH="$<TARGET_FILE:tavrix-asr>")
  add_dependencies(service_program_e2e_tests tavrix-asr)
endif()
