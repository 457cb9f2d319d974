# Text to speech shared by the lines: the greeting latency of one line while another speaks a
# long text, beside the latency without it, through the adapter as the library calls it.
if(TARGET tavrix-tts)
  tavrix_add_bench(tts_bench OWN_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tts_bench.cpp
    LIBS tavrix_engine_headers Threads::Threads ${CMAKE_DL_LIBS})
  target_compile_definitions(tts_bench PRIVATE TTS_ADAPTER_PATH="$<TARGET_FILE:tavrix-tts>")
  add_dependencies(tts_bench tavrix-tts)
endif()
