# The script language: variables, evaluator, built-in functions, variable files, list
# assignment, templates and UTF-8. Its sources are part of tavrix_runtime.
if(NOT TARGET tavrix_runtime)
  # base.cmake not there yet: a bare target so the tree stays configurable.
  add_library(tavrix_runtime STATIC)
  tavrix_target_defaults(tavrix_runtime)
  target_include_directories(tavrix_runtime PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(TARGET tavrix_platform)
    target_link_libraries(tavrix_runtime PUBLIC tavrix_platform)
  else()
    target_include_directories(tavrix_runtime PUBLIC ${PROJECT_SOURCE_DIR}/platform/include)
  endif()
endif()

target_sources(tavrix_runtime PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/ScriptState.cpp)
