# Configuration block, its registry storage and the packed records.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txServiceConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServiceRecords.cpp)
tavrix_add_gtest(service_config_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/config_records_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/config_registry_test.cpp
  LIBS tavrix_service)
