# The flow elements: start, support point, assignment, compare, groups (group element, entry
# and exit), the hang-up entry, sub-project call and return, cross-line and external events.
target_sources(tavrix_designer_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txelemenStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenStuetz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenStuetzPaint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GroupElements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HangUpEntryElement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenZuweisung.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenVergleich.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenProjekt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenEreignis.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

list(APPEND TAVRIX_DESIGNER_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/GroupAndStartTest.cpp)
