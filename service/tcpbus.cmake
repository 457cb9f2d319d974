# The TCP command server and the home-automation bus binding.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txHomeBus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txHomeBusCallbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txTcpServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txTcpServerCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txTcpServerAccounts.cpp)
# Salted password hashes of the command server's accounts (libxcrypt).
target_link_libraries(tavrix_service PUBLIC crypt)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

tavrix_add_gtest(service_tcp_server_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/TcpServerTest.cpp
  LIBS tavrix_service)
target_include_directories(service_tcp_server_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
target_compile_definitions(service_tcp_server_tests PRIVATE
  SERVICE_LANGUAGE_FILE="${TAVRIX_SERVICE_LANGUAGE_FILE}"
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>")
add_dependencies(service_tcp_server_tests fake_zelo32)

tavrix_add_gtest(service_home_bus_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/BusBindingTest.cpp
  LIBS tavrix_service)
target_include_directories(service_home_bus_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests
  ${PROJECT_SOURCE_DIR}/sim/include)
target_compile_definitions(service_home_bus_tests PRIVATE
  SERVICE_LANGUAGE_FILE="${TAVRIX_SERVICE_LANGUAGE_FILE}"
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
  SIMBUS_PATH="$<TARGET_FILE:tavrix-simbus>")
add_dependencies(service_home_bus_tests fake_zelo32 tavrix-simbus)

if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_home_bus_e2e_tests LABEL e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/BusE2eTest.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_home_bus_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_definitions(service_home_bus_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${TAVRIX_SERVICE_LANGUAGE_FILE}"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>"
    SIMBUS_PATH="$<TARGET_FILE:tavrix-simbus>")
  add_dependencies(service_home_bus_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32 tavrix-simbus)
endif()
