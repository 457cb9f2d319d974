# The engine's shared services: ping sequence and SQL locks, the desktop-database session,
# speech contexts and text-to-speech models, and the system information.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txServelSql.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelSpeech.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelSysInfo.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_shared_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
set(_shared_defs
  SERVICE_LANGUAGE_FILE="${TAVRIX_SERVICE_LANGUAGE_FILE}"
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
  FAKE_TTS_PATH="$<TARGET_FILE:fake_tts>")

tavrix_add_gtest(service_shared_tests LABEL unit
  SOURCES ${_shared_tests}/SharedServicesTest.cpp
  LIBS tavrix_service)
target_include_directories(service_shared_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
target_compile_definitions(service_shared_tests PRIVATE ${_shared_defs})
add_dependencies(service_shared_tests fake_zelo32 fake_tts)

if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_shared_e2e_tests LABEL e2e
    SOURCES ${_shared_tests}/SharedServicesE2eTest.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_shared_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_definitions(service_shared_e2e_tests PRIVATE ${_shared_defs}
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(service_shared_e2e_tests zelo32 capisim tavrix-exchange)
endif()
