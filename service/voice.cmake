# The run-time half of the voice elements (play, record, DTMF menu, digit string) and their
# event-script tests over the library stand-in.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsVoice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsVoicePlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsVoiceKeys.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_voice_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_add_gtest(service_voice_elements_tests LABEL unit
  SOURCES ${_voice_tests}/elements_voice_play_test.cpp
          ${_voice_tests}/elements_voice_keys_test.cpp
  LIBS tavrix_service)
target_include_directories(service_voice_elements_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
target_compile_definitions(service_voice_elements_tests PRIVATE
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>")
add_dependencies(service_voice_elements_tests fake_zelo32)

if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_voice_e2e_tests LABEL e2e
    SOURCES ${_voice_tests}/elements_voice_e2e_test.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_voice_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_definitions(service_voice_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${TAVRIX_SERVICE_LANGUAGE_FILE}"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>"
    DEMO_PROJECT="${PROJECT_SOURCE_DIR}/tests/data/demo/demo.trx")
  add_dependencies(service_voice_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32)
endif()
