# Projects and numbers, the project-file reader and the element factory it creates the elements
# of every family through.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txElementFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txProjekt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txProjektLoader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txProjektNummer.cpp)

# The reader on made-up project and global-variable files. Seeds: fuzz/corpus/fuzz_service_project/
# (the project fixtures of tests/data/projects/, each with a global-variable file).
tavrix_add_fuzzer(fuzz_service_project SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz_project_reader.cpp
  LIBS tavrix_service)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_projects_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
# A tiny library the server-DLL tests load by its stored "X.DLL" name.
add_library(projects_test_dll SHARED ${_projects_tests}/projects_test_dll.cpp)
tavrix_target_defaults(projects_test_dll)

tavrix_service_test(service_projects_tests LABEL unit
  SOURCES ${_projects_tests}/projects_loader_test.cpp
          ${_projects_tests}/projects_element_test.cpp
          ${_projects_tests}/projects_clone_test.cpp
  DEFS PROJECTS_FIXTURES="${PROJECT_SOURCE_DIR}/tests/data/projects"
       PROJECTS_TEST_DLL="$<TARGET_FILE:projects_test_dll>"
  DEPS projects_test_dll)
