# The speech elements (word recognition, word branch, text to speech, background music) and
# what the line reads of the engine for them, with their event-script and end-to-end tests.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txLineSpeech.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsSpeechBackground.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsSpeechBranch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsSpeechCycle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsSpeechTTS.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsSpeechWord.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_speech_tests ${CMAKE_CURRENT_LIST_DIR}/elements/tests)
tavrix_add_gtest(service_elements_speech_tests LABEL unit
  SOURCES ${_speech_tests}/speech_word_test.cpp
          ${_speech_tests}/speech_branch_tts_test.cpp
  LIBS tavrix_service)
target_include_directories(service_elements_speech_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/runtime/tests ${CMAKE_CURRENT_LIST_DIR}/tests)
target_compile_definitions(service_elements_speech_tests PRIVATE
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>")
add_dependencies(service_elements_speech_tests fake_zelo32)

if(TARGET zelo32 AND TARGET tavrix_sim_client AND TARGET tavrix-asr AND TARGET tavrix-tts)
  tavrix_add_gtest(service_elements_speech_e2e_tests LABEL e2e
    SOURCES ${_speech_tests}/speech_e2e_test.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_elements_speech_e2e_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/runtime/tests ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(service_elements_speech_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>"
    TTS_ADAPTER_PATH="$<TARGET_FILE:tavrix-tts>"
    ASR_ADAPTER_PATH="$<TARGET_FILE:tavrix-asr>")
  add_dependencies(service_elements_speech_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32
    tavrix-asr tavrix-tts)
endif()
