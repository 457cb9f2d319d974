# Tests of the script language.
set(_script_tests ${CMAKE_CURRENT_LIST_DIR})
tavrix_add_gtest(runtime_script_tests LABEL unit
  SOURCES ${_script_tests}/ScriptEvalTest.cpp ${_script_tests}/ScriptFuncsTest.cpp ${_script_tests}/ScriptVarsTest.cpp ${_script_tests}/ScriptVarFileTest.cpp ${_script_tests}/ScriptListTemplateTest.cpp ${_script_tests}/ScriptBoundsTest.cpp
  LIBS tavrix_runtime)
tavrix_add_fuzzer(fuzz_script_eval SOURCES ${_script_tests}/fuzz_script_eval.cpp LIBS tavrix_runtime)
