# Evaluations per second of typical element expressions.
if(TARGET tavrix_runtime)
  tavrix_add_bench(script_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/script_bench.cpp LIBS tavrix_runtime)
endif()
