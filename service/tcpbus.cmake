# The TCP command server and the home-automation bus binding.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txHomeBus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txHomeBusCallbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txTcpServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txTcpServerCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txTcpServerAccounts.cpp)
# Salted password hashes of the command server's accounts (libxcrypt).
target_link_libraries(tavrix_service PUBLIC crypt)
