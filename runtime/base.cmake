# Base units of the shared runtime: collections, record lists, script-file reader, call queues,
# small shared units and the engine loop. Other parts (script.cmake, line.cmake) add their
# sources to the same target with target_sources(tavrix_runtime PRIVATE ...).
add_library(tavrix_runtime STATIC
  ${CMAKE_CURRENT_LIST_DIR}/txRecDef.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txRecDefTime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txRecDefRegistry.cpp
)
foreach(src txRecDefLists.cpp txRecDefPrompts.cpp txQueues.cpp txServiceDaten.cpp COLanguage.cpp
            txReg.cpp registryx.cpp MsMultiPartFormData.cpp TDateTime.cpp EngineLoop.cpp
            RunningLog.cpp)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${src})
    target_sources(tavrix_runtime PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${src})
  endif()
endforeach()
target_include_directories(tavrix_runtime PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tavrix_runtime PUBLIC tavrix_platform fmt::fmt Threads::Threads)
# The program version's third and fourth numbers (GetExeFileVersion).
set(_rt_patch ${PROJECT_VERSION_PATCH})
set(_rt_tweak ${PROJECT_VERSION_TWEAK})
if(NOT _rt_patch)
  set(_rt_patch 0)
endif()
if(NOT _rt_tweak)
  set(_rt_tweak 0)
endif()
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/txRecDef.cpp PROPERTIES COMPILE_DEFINITIONS
  "TAVRIX_VERSION_PATCH=${_rt_patch};TAVRIX_VERSION_TWEAK=${_rt_tweak}")
tavrix_target_defaults(tavrix_runtime)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/qt/qt.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/qt/qt.cmake)
endif()
if(TAVRIX_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/base.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/base.cmake)
endif()
