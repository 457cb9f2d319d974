# The network-operation protocol the mail and FTP elements share, and the SMTP and POP3
# elements (GMime builds and reads the messages), with their tests against a real SMTP server
# (aiosmtpd), a real POP3 server (dovecot) and a scripted socket peer on loopback.
tavrix_require_packages(MAIL_GMIME gmime-3.0)
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txNetOperation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txNetOperationSocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsSmtp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsSmtpClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsPop3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsPop3Client.cpp)
target_link_libraries(tavrix_service PRIVATE PkgConfig::MAIL_GMIME)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_mail_tests ${CMAKE_CURRENT_LIST_DIR}/elements/tests)
tavrix_add_gtest(service_elements_mail_tests LABEL unit
  SOURCES ${_mail_tests}/mail_smtp_test.cpp
          ${_mail_tests}/mail_pop3_test.cpp
  LIBS tavrix_service)
target_include_directories(service_elements_mail_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests
  ${PROJECT_SOURCE_DIR}/runtime/tests)
