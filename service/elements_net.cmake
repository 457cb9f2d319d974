# The HTTP element (libcurl with OpenSSL) and the FTP element (its own client on the line
# socket of the mail elements), with their tests against real servers on loopback: a small
# HTTP(S) server on python3's http.server, tinyproxy, pyftpdlib and a scripted silent peer.
tavrix_require_packages(NET_CURL libcurl)
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsHttp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsHttpClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsHttpDial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsHttpPing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsFtp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsFtpClient.cpp)
target_link_libraries(tavrix_service PRIVATE PkgConfig::NET_CURL)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_net_tests ${CMAKE_CURRENT_LIST_DIR}/elements/tests)
tavrix_add_gtest(service_elements_net_tests LABEL unit
  SOURCES ${_net_tests}/net_http_test.cpp
          ${_net_tests}/net_ftp_test.cpp
          ${_net_tests}/net_ping_test.cpp
          ${_net_tests}/net_dial_test.cpp
  LIBS tavrix_service)
target_include_directories(service_elements_net_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests
  ${PROJECT_SOURCE_DIR}/runtime/tests)

if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_elements_net_e2e_tests LABEL e2e
    SOURCES ${_net_tests}/net_e2e_test.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_elements_net_e2e_tests PRIVATE ${_net_tests}
    ${CMAKE_CURRENT_LIST_DIR}/tests ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_definitions(service_elements_net_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(service_elements_net_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32)
endif()
