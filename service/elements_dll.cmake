# The DLL call element and the table database element, with the desktop table layer they
# stand on (its own static library, built here while the service is its only user).
if(NOT TARGET tavrix_desktopdb)
  add_subdirectory(${PROJECT_SOURCE_DIR}/platform/desktopdb ${CMAKE_BINARY_DIR}/platform/desktopdb)
endif()
