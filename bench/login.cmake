# The service's memory under a flood of wrong logins to its TCP command server from many
# addresses (Google Benchmark; counters: the service's peak and final resident memory, the
# running log's bytes). Run by hand: it floods a real tavrix-service on loopback.
if(TARGET tavrix-service AND TARGET fake_zelo32)
  tavrix_add_bench(login_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/login_bench.cpp LIBS tavrix_platform fmt::fmt)
  target_compile_definitions(login_bench PRIVATE
    TAVRIX_SERVICE_BINARY="$<TARGET_FILE:tavrix-service>"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    TAVRIX_SERVICE_LANGUAGE_FILE="${PROJECT_SOURCE_DIR}/service/lang/TavrixService.lng")
  add_dependencies(login_bench tavrix-service fake_zelo32)
endif()
