# Base units of the shared runtime: collections, call queues, text lists, registry helpers,
# dates, the running log and the engine loop.
target_sources(tavrix_runtime PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/COLanguage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineLoop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MsMultiPartFormData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NamedFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProjectFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunningLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StepWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TDateTime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registryx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txQueues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txReg.cpp)
