# The script language: variables, evaluator, built-in functions, variable files, list
# assignment, templates and UTF-8.
target_sources(tavrix_runtime PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ScriptState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptValue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptBudget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParserVars.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParserEval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OffloadedEvaluation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TxparseFuncTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TxparseFuncText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TxparseFuncNumber.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TxparseFuncDate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TxparseFuncList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TxparseVarListExt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TxparseVarFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TxparseListAssign.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TxparseTemplate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txutf8.cpp)
