# The engine (TTavrixService, its cycle and the folder watch) in tavrix_service, and the program
# tavrix-service. The language file the service ships is lang/TavrixService.lng; it belongs in
# the data directory.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txServel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TavrixServiceMain.cpp)
pkg_check_modules(SERVICE_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(tavrix_service PUBLIC PkgConfig::SERVICE_SYSTEMD)
set(TAVRIX_SERVICE_LANGUAGE_FILE ${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng)

add_executable(tavrix-service ${CMAKE_CURRENT_LIST_DIR}/TavrixService.cpp)
target_link_libraries(tavrix-service PRIVATE tavrix_service)
tavrix_target_defaults(tavrix-service)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_engine_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
set(_engine_defs
  SERVICE_LANGUAGE_FILE="${TAVRIX_SERVICE_LANGUAGE_FILE}"
  DEMO_PROJECT_FILE="${PROJECT_SOURCE_DIR}/tests/data/demo/demo.trx"
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
  TAVRIX_SERVICE_BINARY="$<TARGET_FILE:tavrix-service>")

tavrix_add_gtest(service_engine_tests LABEL unit
  SOURCES ${_engine_tests}/EngineTest.cpp ${_engine_tests}/ChangeWatchTest.cpp
          ${_engine_tests}/ProgramTest.cpp
  LIBS tavrix_service)
target_include_directories(service_engine_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
target_compile_definitions(service_engine_tests PRIVATE ${_engine_defs})
add_dependencies(service_engine_tests fake_zelo32 tavrix-service)

if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_engine_e2e_tests LABEL e2e
    SOURCES ${_engine_tests}/EngineE2eTest.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_engine_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_definitions(service_engine_e2e_tests PRIVATE ${_engine_defs}
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(service_engine_e2e_tests zelo32 capisim tavrix-exchange)
endif()
