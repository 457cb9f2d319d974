# libzelo32.so: the telephony library with its C interface (zelo32.h). The library's code
# is an object library as well, so unit tests can drive its parts without loading it.
if(NOT TARGET zelo32_capi OR NOT TARGET tavrix_platform)
  message(STATUS "libzelo32.so: waiting for zelo32_capi and tavrix_platform")
  return()
endif()

set(ZELO32_CORE_SOURCES
  core/InternalDispatch.cpp
  InternalHooks.cpp
  core/InternalInstance.cpp
  core/InternalTimer.cpp
  core/InternalTrace.cpp
  core/InternalVendor.cpp
  core/InternalWaits.cpp
  core/MiscLocks.cpp
  core/SetupCapability.cpp
  core/SetupCapiDriver.cpp
  core/SetupOptions.cpp
  core/SetupProbes.cpp
  core/SetupSharedBlock.cpp
  core/SetupStartup.cpp
  core/SetupWatchdog.cpp
  exports/Zelo32Led.cpp
  exports/Zelo32Library.cpp
  exports/Zelo32Trace.cpp
  exports/Zelo32Vendor.cpp
  exports/Zelo32Watchdog.cpp
)
list(TRANSFORM ZELO32_CORE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

add_library(zelo32_core OBJECT ${ZELO32_CORE_SOURCES})
set_target_properties(zelo32_core PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(zelo32_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(zelo32_core PUBLIC
  ZELO32_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  ZELO32_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  ZELO32_VERSION_PATCH=${PROJECT_VERSION_PATCH})
target_link_libraries(zelo32_core PUBLIC zelo32_capi tavrix_platform fmt::fmt ${CMAKE_DL_LIBS}
  Threads::Threads rt)
tavrix_target_defaults(zelo32_core)

set(ZELO32_VERSION_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/zelo32.map)
file(WRITE ${ZELO32_VERSION_SCRIPT} "{\n  global: ZELO32_*;\n  local: *;\n};\n")

tavrix_shared_library(zelo32 ${ZELO32_VERSION_SCRIPT}
  ${CMAKE_CURRENT_LIST_DIR}/exports/Zelo32Main.cpp)
target_link_libraries(zelo32 PRIVATE zelo32_core zelo32_capi tavrix_platform fmt::fmt ${CMAKE_DL_LIBS}
  Threads::Threads rt)
target_include_directories(zelo32 PUBLIC ${CMAKE_CURRENT_LIST_DIR})

if(TAVRIX_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/zelo32.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/zelo32.cmake)
endif()
