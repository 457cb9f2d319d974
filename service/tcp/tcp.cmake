# The TCP command server: connections, commands and the login accounts.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txTcpServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txTcpServerCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txTcpServerAccounts.cpp)
# Salted password hashes of the command server's accounts (libxcrypt).
target_link_libraries(tavrix_service PUBLIC crypt)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

tavrix_service_test(service_tcp_server_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/TcpServerTest.cpp)
