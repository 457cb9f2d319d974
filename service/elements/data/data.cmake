# The data elements: the file element and the registry and ini-file element, the text-file
# element, the table database element with the desktop table layer it stands on (its own
# static library), and the SQL element with the per-line SQL thread and its pools (QtSql).
if(NOT TARGET tavrix_desktopdb)
  add_subdirectory(${PROJECT_SOURCE_DIR}/platform/desktopdb ${CMAKE_BINARY_DIR}/platform/desktopdb)
endif()
find_package(Qt6 REQUIRED COMPONENTS Core Sql)
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txElementsFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsFileList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsFileOps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsSysFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsSysFileIni.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsCallText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsSql.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsSqlPool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsSqlLocalFiles.cpp)
# The MariaDB client library: its connections are told to refuse the servers' requests for local files.
# The MariaDB client library and the ODBC driver manager: connections are told to refuse the
# servers' requests for local files, and asked which server they reach.
tavrix_require_packages(SERVICE_MARIADB libmariadb)
tavrix_require_packages(SERVICE_ODBC odbc)
tavrix_require_packages(SERVICE_ODBCINST odbcinst)
# libpq: a PostgreSQL connection that a copy or a lost server left unusable is settled or cut off.
tavrix_require_packages(SERVICE_PQ libpq)
target_link_libraries(tavrix_service PUBLIC tavrix_desktopdb Qt6::Sql PkgConfig::SERVICE_MARIADB PkgConfig::SERVICE_ODBC
  PkgConfig::SERVICE_ODBCINST PkgConfig::SERVICE_PQ)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

# Tests against real PostgreSQL and MariaDB servers and ODBC, each started by the test.
set(_data_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_service_test(service_elements_file_tests LABEL unit
  SOURCES ${_data_tests}/elements_file_test.cpp
          ${_data_tests}/elements_sysfile_test.cpp)
tavrix_service_test(service_elements_file_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${_data_tests}/elements_file_e2e_test.cpp)
tavrix_service_test(service_elements_database_tests LABEL unit
  SOURCES ${_data_tests}/elements_database_test.cpp)
tavrix_service_test(service_elements_database_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${_data_tests}/elements_database_e2e_test.cpp)
tavrix_service_test(service_elements_sql_tests LABEL unit
  SOURCES ${_data_tests}/sql_pool_test.cpp)
tavrix_service_test(service_elements_sql_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${_data_tests}/sql_element_e2e_test.cpp)
