# The service itself under load: tavrix-service with the demo project on N lines of
# tavrix-exchange in realtime pacing, every caller leaving a message (a plain program, not
# Google Benchmark). CTest label "bench": it runs only with TAVRIX_BENCH=1 and otherwise reports
# itself skipped, so the ordinary test run passes it by.
if(TARGET tavrix-service AND TARGET tavrix_sim_client)
  find_program(TAVRIX_SOX sox)
  add_executable(service_bench ${CMAKE_CURRENT_LIST_DIR}/service_bench.cpp)
  tavrix_target_defaults(service_bench)
  target_link_libraries(service_bench PRIVATE tavrix_sim_client fmt::fmt)
  target_compile_definitions(service_bench PRIVATE
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>"
    TAVRIX_SERVICE_BINARY="$<TARGET_FILE:tavrix-service>"
    TAVRIX_REG_BINARY="$<TARGET_FILE:tavrix-reg>"
    TAVRIX_SERVICE_LANGUAGE_FILE="${PROJECT_SOURCE_DIR}/service/lang/TavrixService.lng"
    TAVRIX_DEMO_PROJECT="${PROJECT_SOURCE_DIR}/tests/data/demo/demo.trx"
    SOX_PATH="$<IF:$<BOOL:${TAVRIX_SOX}>,${TAVRIX_SOX},/usr/bin/sox>")
  add_dependencies(service_bench zelo32 tavrix-exchange tavrix-service tavrix-reg capisim)
  add_test(NAME service_bench COMMAND service_bench --ctest --lines 30 --seconds 10)
  set_tests_properties(service_bench PROPERTIES LABELS bench SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
