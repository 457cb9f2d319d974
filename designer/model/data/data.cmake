# The data elements: SQL, system files (registry and ini), text file, table database, file
# operations.
target_sources(tavrix_designer_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txelemenSQL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenSysFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenDatenbank.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenDatei.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

list(APPEND TAVRIX_DESIGNER_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/DataElementsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/DatabaseElementTest.cpp)
