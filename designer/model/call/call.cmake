# The call elements: outgoing call, call acceptance, park and supplementary services,
# transfer, conference.
target_sources(tavrix_designer_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txelemenRuf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenAnnehmen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenParken.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenVermitteln.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenKonferenz.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

# The call-handling suite also runs fax, paging, the sub-project call and the DLL call.
list(APPEND TAVRIX_DESIGNER_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/CallElementsTest.cpp)
