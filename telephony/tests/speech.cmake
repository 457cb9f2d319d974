# Speech through the built library and the simulated exchange: scripted engines (a full one and
# one without asrRecSetMode) for the slot and result rules, the real adapters for the rest.
if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()
set(_speech_tests ${CMAKE_CURRENT_LIST_DIR})
tavrix_require_packages(SPANDSP spandsp)
tavrix_add_gtest(soundcard_unit_test LABEL unit
  SOURCES ${_speech_tests}/soundcard_unit_test.cpp
  LIBS zelo32_core PkgConfig::SPANDSP)
add_library(fake_speech_engine SHARED ${_speech_tests}/fake_speech_engine.cpp)
add_library(fake_speech_engine_nomode SHARED ${_speech_tests}/fake_speech_engine.cpp)
target_compile_definitions(fake_speech_engine_nomode PRIVATE FAKE_ASR_NO_MODE=1)
foreach(_fake fake_speech_engine fake_speech_engine_nomode)
  tavrix_target_defaults(${_fake})
  target_include_directories(${_fake} PRIVATE ${PROJECT_SOURCE_DIR}/engines/include)
endforeach()

tavrix_add_zelo32_e2e(speech_e2e_test
  SOURCES ${_speech_tests}/speech_e2e_test.cpp)
if(TARGET speech_e2e_test)
  target_include_directories(speech_e2e_test PRIVATE ${PROJECT_SOURCE_DIR}/engines/include)
  target_compile_definitions(speech_e2e_test PRIVATE
    FAKE_SPEECH_PATH="$<TARGET_FILE:fake_speech_engine>"
    FAKE_SPEECH_NOMODE_PATH="$<TARGET_FILE:fake_speech_engine_nomode>"
    TTS_ADAPTER_PATH="$<TARGET_FILE:tavrix-tts>"
    ASR_ADAPTER_PATH="$<TARGET_FILE:tavrix-asr>"
    ZELO32_DRIVER_PATH="$<TARGET_FILE:zelo32_driver>")
  add_dependencies(speech_e2e_test fake_speech_engine fake_speech_engine_nomode tavrix-tts tavrix-asr zelo32_driver)
endif()
