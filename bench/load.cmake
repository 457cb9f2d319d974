# What one process carries: N lines of libzelo32.so against tavrix-exchange in realtime pacing
# (a plain program, not Google Benchmark). CTest label "bench": it runs only with TAVRIX_BENCH=1
# and otherwise reports itself skipped, so the ordinary test run passes it by.
if(TARGET zelo32 AND TARGET tavrix_sim_client)
  add_executable(load_bench ${CMAKE_CURRENT_LIST_DIR}/load_bench.cpp)
  tavrix_target_defaults(load_bench)
  target_link_libraries(load_bench PRIVATE tavrix_sim_client fmt::fmt ${CMAKE_DL_LIBS})
  target_include_directories(load_bench PRIVATE ${PROJECT_SOURCE_DIR}/telephony)
  target_compile_definitions(load_bench PRIVATE ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(load_bench zelo32 tavrix-exchange)
  add_test(NAME load_bench COMMAND load_bench --ctest --lines 30 --seconds 10 --hold 4)
  set_tests_properties(load_bench PROPERTIES LABELS bench SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
