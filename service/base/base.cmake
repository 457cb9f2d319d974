# What every floor above the elements shares: the configuration block with its registry storage
# and packed records, the engine's view of the settings, the process-wide objects (watchdog and
# active-start locks, record paths), the folder watch of the number entries, and the small
# interfaces through which the engine reaches its subsystems (administration callback, TCP
# command server, bus, speech, desktop tables).
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txServiceConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txDescriptors.cpp)
# The packed-record codec alone, for the administration program as well as the service.
add_library(tavrix_service_records STATIC ${CMAKE_CURRENT_LIST_DIR}/txServiceRecords.cpp)
target_include_directories(tavrix_service_records PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tavrix_service_records PUBLIC tavrix_runtime tavrix_platform)
tavrix_target_defaults(tavrix_service_records)
target_link_libraries(tavrix_service PUBLIC tavrix_service_records)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_base_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_service_test(service_config_tests LABEL unit
  SOURCES ${_base_tests}/config_records_test.cpp ${_base_tests}/config_registry_test.cpp
          ${_base_tests}/ChangeWatchTest.cpp)
