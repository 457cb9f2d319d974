# The call state machine and the call-control exports of libzelo32.so. They join the library's
# object library, so the library's unit tests link the same code the library runs.
if(NOT TARGET zelo32_core)
  return()
endif()

target_sources(zelo32_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Admission.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Clear.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Connect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Indications.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Media.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Zelo32Calls.cpp)

