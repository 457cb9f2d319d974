# The speech elements: word recognition, word branch, text to speech, background music.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txElementsSpeechBackground.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsSpeechBranch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsSpeechCycle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsSpeechTTS.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txElementsSpeechWord.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_speech_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_service_test(service_elements_speech_tests LABEL unit
  SOURCES ${_speech_tests}/speech_word_test.cpp
          ${_speech_tests}/speech_branch_tts_test.cpp)
if(TARGET tavrix-asr AND TARGET tavrix-tts)
  tavrix_service_test(service_elements_speech_e2e_tests EXCHANGE LABEL e2e
    SOURCES ${_speech_tests}/speech_e2e_test.cpp
    DEFS TTS_ADAPTER_PATH="$<TARGET_FILE:tavrix-tts>"
         ASR_ADAPTER_PATH="$<TARGET_FILE:tavrix-asr>"
    DEPS tavrix-asr tavrix-tts)
  if(TARGET service_elements_speech_e2e_tests)
    # The context store is seeded through the engine's own entries.
    target_include_directories(service_elements_speech_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/engines/include)
  endif()
endif()
