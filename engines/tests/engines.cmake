# The adapters tested on their own: loaded by path as the library and the runtime load them.
tavrix_add_gtest(engines_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engines_test.cpp
  LIBS tavrix_engine_headers tavrix_runtime PkgConfig::SAMPLERATE ${CMAKE_DL_LIBS})
target_include_directories(engines_test PRIVATE ${PROJECT_SOURCE_DIR}/runtime/speech)
target_compile_definitions(engines_test PRIVATE
  TTS_ADAPTER_PATH="$<TARGET_FILE:tavrix-tts>"
  ASR_ADAPTER_PATH="$<TARGET_FILE:tavrix-asr>")
add_dependencies(engines_test tavrix-tts tavrix-asr)
