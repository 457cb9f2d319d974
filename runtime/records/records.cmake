# The script-file reader and tokenizer, file copy and the small shared routines, the record
# lists and prompts, and the service's data records.
target_sources(tavrix_runtime PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txRecDef.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txRecDefTime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txRecDefRegistry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txRecDefLists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txRecDefPrompts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServiceDaten.cpp)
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
