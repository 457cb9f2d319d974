# The four programs together: from the designer's save to tavrix-service answering with the
# changed project, and from a call's offer to its first status line in the administration
# program's live view, beside the same calls without it (a plain program on the end-to-end
# fixtures, not Google Benchmark). CTest label "bench": it runs only with TAVRIX_BENCH=1 and
# otherwise reports itself skipped.
if(TARGET tavrix_designer_shell AND TARGET tavrix_admin AND TARGET tavrix-service AND TARGET zelo32
   AND TARGET tavrix_sim_client AND TARGET fake_zelo32)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  add_executable(suite_bench ${CMAKE_CURRENT_LIST_DIR}/suite_bench.cpp)
  tavrix_target_defaults(suite_bench)
  target_link_libraries(suite_bench PRIVATE tavrix_service tavrix_designer_shell tavrix_admin tavrix_sim_client
    Qt6::Test GTest::gtest Threads::Threads)
  file(GLOB _suite_bench_fixtures LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/service/*/tests
    ${PROJECT_SOURCE_DIR}/service/elements/*/tests)
  target_include_directories(suite_bench PRIVATE ${TAVRIX_RUNTIME_TESTS} ${PROJECT_SOURCE_DIR}/service/tests
    ${_suite_bench_fixtures} ${PROJECT_SOURCE_DIR}/sim/include ${PROJECT_SOURCE_DIR}/admin/tests
    ${PROJECT_SOURCE_DIR}/gui/tests ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/tests/e2e)
  target_compile_definitions(suite_bench PRIVATE
    SERVICE_LANGUAGE_FILE="${PROJECT_SOURCE_DIR}/service/lang/TavrixService.lng"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>" ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>"
    TAVRIX_SERVICE_BINARY="$<TARGET_FILE:tavrix-service>")
  add_dependencies(suite_bench tavrix-service zelo32 capisim tavrix-exchange fake_zelo32)
  add_test(NAME suite_bench COMMAND suite_bench --ctest --runs 5)
  set_tests_properties(suite_bench PROPERTIES LABELS bench SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
