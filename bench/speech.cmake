# Word recognition on telephone audio: the recogniser adapter as the library uses it, beside
# pocketsphinx run directly, on a corpus the text-to-speech adapter speaks at build time.
# The German words get pronunciations in the English model's phones (speech_de.dict).
if(TARGET tavrix-tts AND TARGET tavrix-asr)
  set(_corpus ${CMAKE_CURRENT_BINARY_DIR}/speech_corpus)
  set(_model /usr/share/pocketsphinx/model/en-us)
  add_executable(speech_corpus ${CMAKE_CURRENT_LIST_DIR}/speech_corpus.cpp)
  tavrix_target_defaults(speech_corpus)
  target_link_libraries(speech_corpus PRIVATE tavrix_engine_headers ${CMAKE_DL_LIBS})
  # The German model folder: the English acoustic model and its dictionary with the German words.
  add_custom_command(OUTPUT ${_corpus}/stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_corpus}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_corpus}/audio ${_corpus}/de
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${_model}/en-us ${_corpus}/de/hmm
    COMMAND sh -c "cut -d' ' -f1 '${CMAKE_CURRENT_LIST_DIR}/speech_de.dict' | sed 's/$/ /' > '${_corpus}/de/words' && grep -v -F -f '${_corpus}/de/words' '${_model}/cmudict-en-us.dict' > '${_corpus}/de/dict.dict' && cat '${CMAKE_CURRENT_LIST_DIR}/speech_de.dict' >> '${_corpus}/de/dict.dict'"
    COMMAND speech_corpus $<TARGET_FILE:tavrix-tts> ${_corpus}/audio
    COMMAND ${CMAKE_COMMAND} -E touch ${_corpus}/stamp
    DEPENDS speech_corpus tavrix-tts ${CMAKE_CURRENT_LIST_DIR}/speech_de.dict
    COMMENT "Speech corpus for speech_bench"
    VERBATIM)
  add_custom_target(speech_bench_corpus DEPENDS ${_corpus}/stamp)
  tavrix_require_packages(SAMPLERATE samplerate)
  # As for the adapter: only the header folders of pocketsphinx.pc that exist.
  pkg_check_modules(PS_BENCH REQUIRED pocketsphinx)
  set(_ps_bench_includes "")
  foreach(_dir ${PS_BENCH_INCLUDE_DIRS})
    if(IS_DIRECTORY ${_dir})
      list(APPEND _ps_bench_includes ${_dir})
    endif()
  endforeach()
  tavrix_add_bench(speech_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/speech_bench.cpp
    LIBS tavrix_engine_headers PkgConfig::SAMPLERATE ${PS_BENCH_LIBRARIES} Threads::Threads ${CMAKE_DL_LIBS})
  target_include_directories(speech_bench SYSTEM PRIVATE ${_ps_bench_includes})
  target_link_directories(speech_bench PRIVATE ${PS_BENCH_LIBRARY_DIRS})
  target_compile_definitions(speech_bench PRIVATE
    ASR_ADAPTER_PATH="$<TARGET_FILE:tavrix-asr>"
    SPEECH_CORPUS="${_corpus}"
    SPEECH_MODEL="${_model}")
  add_dependencies(speech_bench speech_bench_corpus tavrix-asr)
endif()
