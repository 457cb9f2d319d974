# The script language: variables, evaluator, built-in functions, variable files, list
# assignment, templates and UTF-8. Its sources are part of tavrix_runtime (base.cmake).
set(TAVRIX_SCRIPT_SOURCES
  ScriptState.cpp
  ParserVars.cpp
  ParserEval.cpp
  TxparseFuncTable.cpp
  TxparseFuncText.cpp
  TxparseFuncNumber.cpp
  TxparseFuncDate.cpp
  TxparseFuncList.cpp
  TxparseVarListExt.cpp
  TxparseVarFile.cpp
  TxparseListAssign.cpp
  TxparseTemplate.cpp
  txutf8.cpp
)
foreach(src ${TAVRIX_SCRIPT_SOURCES})
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${src})
    target_sources(tavrix_runtime PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${src})
  endif()
endforeach()

if(TAVRIX_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/script.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/script.cmake)
endif()
