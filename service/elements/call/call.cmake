# The call elements: outgoing call, call acceptance, transfer, park and supplementary services,
# conference.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txRufElement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsCallAccept.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsPark.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsConference.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_call_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_service_test(service_elements_transfer_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${_call_tests}/txElementsTransfer_e2e_test.cpp
          ${_call_tests}/txElementsPark_e2e_test.cpp
          ${_call_tests}/txElementsConference_e2e_test.cpp)
