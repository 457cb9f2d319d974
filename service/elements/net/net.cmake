# The network elements: the network-operation protocol the mail and FTP elements share, SMTP
# and POP3 (GMime builds and reads the messages), FTP (its own client on the line socket), HTTP
# with dial-up and ping (libcurl with OpenSSL), the pop-up element and the home-automation bus
# element. Tested against real servers on loopback (aiosmtpd, dovecot, python3's http.server,
# tinyproxy, pyftpdlib), scripted socket peers, the real TCP command server and the simulated
# bus library.
tavrix_require_packages(MAIL_GMIME gmime-3.0)
tavrix_require_packages(NET_CURL libcurl)
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txNetOperation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txNetOperationSocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsSmtp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsSmtpClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsPop3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsPop3Client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsFtp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsFtpClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsHttp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsHttpClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsHttpDial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsHttpPing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsPopUp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsN4H.cpp)
target_link_libraries(tavrix_service PRIVATE PkgConfig::MAIL_GMIME PkgConfig::NET_CURL tavrix_curl_reason)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_net_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_service_test(service_elements_mail_tests LABEL unit
  SOURCES ${_net_tests}/mail_smtp_test.cpp
          ${_net_tests}/mail_pop3_test.cpp)
tavrix_service_test(service_elements_net_tests LABEL unit
  SOURCES ${_net_tests}/net_http_test.cpp
          ${_net_tests}/net_ftp_test.cpp
          ${_net_tests}/net_ping_test.cpp
          ${_net_tests}/net_dial_test.cpp
          ${_net_tests}/net_hostile_test.cpp)
tavrix_service_test(service_elements_net_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${_net_tests}/net_e2e_test.cpp)
tavrix_service_test(service_elements_bus_tests LABEL unit
  SOURCES ${_net_tests}/n4h_element_test.cpp
          ${_net_tests}/popup_element_test.cpp
  DEFS SIMBUS_PATH="$<TARGET_FILE:tavrix-simbus>" DEPS tavrix-simbus)
tavrix_service_test(service_elements_bus_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${_net_tests}/bus_popup_e2e_test.cpp
  DEFS SIMBUS_PATH="$<TARGET_FILE:tavrix-simbus>" DEPS tavrix-simbus)
