# The run-time half of the voice elements (play, record, DTMF menu, digit string).
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txElementsVoice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsVoicePlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsVoiceKeys.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_voice_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_service_test(service_voice_elements_tests LABEL unit
  SOURCES ${_voice_tests}/elements_voice_play_test.cpp
          ${_voice_tests}/elements_voice_keys_test.cpp)
tavrix_service_test(service_voice_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${_voice_tests}/elements_voice_e2e_test.cpp
  DEFS DEMO_PROJECT="${PROJECT_SOURCE_DIR}/tests/data/demo/demo.trx")
