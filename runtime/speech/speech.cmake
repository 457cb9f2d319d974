# Bindings of the speech engines (asrapi, tts); their tests also hold those of dial-up.
target_sources(tavrix_runtime PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/speechEntry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asrapi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tts.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

# Engine stand-ins: two recognisers told apart by the handle asrDbOpen gives (the second lacks
# asrUsrRegister), a text-to-speech engine and one lacking TtsInitialize.
set(_speech_tests ${TAVRIX_RUNTIME_TESTS})
add_library(fake_asr SHARED ${_speech_tests}/fake_asr.cpp)
add_library(fake_asr_other SHARED ${_speech_tests}/fake_asr.cpp)
target_compile_definitions(fake_asr_other PRIVATE FAKE_ASR_ID=2 FAKE_ASR_LACKING_REGISTER=1)
add_library(fake_tts SHARED ${_speech_tests}/fake_tts.cpp)
add_library(fake_tts_lacking SHARED ${_speech_tests}/fake_tts.cpp)
target_compile_definitions(fake_tts_lacking PRIVATE FAKE_TTS_LACKING_INIT=1)
foreach(_fake fake_asr fake_asr_other fake_tts fake_tts_lacking)
  tavrix_target_defaults(${_fake})
endforeach()

tavrix_add_gtest(runtime_speech_tests LABEL unit
  SOURCES ${_speech_tests}/asrapi_test.cpp ${_speech_tests}/tts_test.cpp
          ${_speech_tests}/moRas_test.cpp ${_speech_tests}/moRasPppd_test.cpp
  LIBS tavrix_runtime)
target_compile_definitions(runtime_speech_tests PRIVATE
  FAKE_ASR_PATH="$<TARGET_FILE:fake_asr>"
  FAKE_ASR_OTHER_PATH="$<TARGET_FILE:fake_asr_other>"
  FAKE_TTS_PATH="$<TARGET_FILE:fake_tts>"
  FAKE_TTS_LACKING_PATH="$<TARGET_FILE:fake_tts_lacking>")
add_dependencies(runtime_speech_tests fake_asr fake_asr_other fake_tts fake_tts_lacking)
