# The DLL call element and the table database element, with the desktop table layer they
# stand on (its own static library, built here while the service is its only user).
if(NOT TARGET tavrix_desktopdb)
  add_subdirectory(${PROJECT_SOURCE_DIR}/platform/desktopdb ${CMAKE_BINARY_DIR}/platform/desktopdb)
endif()

find_library(TAVRIX_FFI_LIB ffi REQUIRED)
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsDatabaseInit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsDll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsDllCall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsDllLoad.cpp)
target_link_libraries(tavrix_service PUBLIC tavrix_desktopdb PRIVATE ${TAVRIX_FFI_LIB})
