# The SQL element and the per-line SQL thread with its connection and query pools (QtSql),
# with tests against real PostgreSQL and MariaDB servers and ODBC, each started by the test.
find_package(Qt6 REQUIRED COMPONENTS Core Sql)
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsSql.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsSqlPool.cpp)
target_link_libraries(tavrix_service PUBLIC Qt6::Sql)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_sql_tests ${CMAKE_CURRENT_LIST_DIR}/elements/tests)
tavrix_add_gtest(service_elements_sql_tests LABEL unit
  SOURCES ${_sql_tests}/sql_pool_test.cpp
  LIBS tavrix_service)
target_include_directories(service_elements_sql_tests PRIVATE ${_sql_tests}
  ${CMAKE_CURRENT_LIST_DIR}/tests ${PROJECT_SOURCE_DIR}/runtime/tests)
target_compile_definitions(service_elements_sql_tests PRIVATE
  SERVICE_LANGUAGE_FILE="${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng"
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>")
add_dependencies(service_elements_sql_tests fake_zelo32)

if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_elements_sql_e2e_tests LABEL e2e
    SOURCES ${_sql_tests}/sql_element_e2e_test.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_elements_sql_e2e_tests PRIVATE ${_sql_tests}
    ${CMAKE_CURRENT_LIST_DIR}/tests ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_definitions(service_elements_sql_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(service_elements_sql_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32)
endif()
