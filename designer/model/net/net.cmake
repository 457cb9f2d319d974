# The network elements: pop-up, mail (SMTP and POP3), FTP, the home-automation bus, HTTP.
target_sources(tavrix_designer_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txelemenPopUp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenMail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenFTP.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenN4H.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenHTTP.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

# The suite also runs the event, conference and comment elements.
list(APPEND TAVRIX_DESIGNER_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/NetElementsTest.cpp)
