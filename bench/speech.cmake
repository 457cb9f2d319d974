# Word recognition on telephone audio: the recogniser adapter as the library uses it, beside
# pocketsphinx run directly, on a corpus the text-to-speech adapter speaks at build time and
# on words cut from the human recordings of pocketsphinx-testdata.
if(TARGET tavrix-tts AND TARGET tavrix-asr)
  set(_corpus ${CMAKE_CURRENT_BINARY_DIR}/speech_corpus)
  set(_model /usr/share/pocketsphinx/model/en-us)
  tavrix_require_packages(SAMPLERATE samplerate)
  # As for the adapter: only the header folders of pocketsphinx.pc that exist.
  pkg_check_modules(PS_BENCH REQUIRED pocketsphinx)
  set(_ps_bench_includes "")
  foreach(_dir ${PS_BENCH_INCLUDE_DIRS})
    if(IS_DIRECTORY ${_dir})
      list(APPEND _ps_bench_includes ${_dir})
    endif()
  endforeach()
  add_executable(speech_corpus ${CMAKE_CURRENT_LIST_DIR}/speech_corpus.cpp)
  tavrix_target_defaults(speech_corpus)
  target_link_libraries(speech_corpus PRIVATE tavrix_engine_headers PkgConfig::SAMPLERATE ${PS_BENCH_LIBRARIES}
    ${CMAKE_DL_LIBS})
  target_include_directories(speech_corpus SYSTEM PRIVATE ${_ps_bench_includes})
  target_link_directories(speech_corpus PRIVATE ${PS_BENCH_LIBRARY_DIRS})
  add_custom_command(OUTPUT ${_corpus}/stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_corpus}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_corpus}/audio
    COMMAND sh -c "'$<TARGET_FILE:speech_corpus>' '$<TARGET_FILE:tavrix-tts>' '${_corpus}/audio' '${_model}' > '${_corpus}/words.txt'"
    # Two more renderings of the synthetic words (spoken in other orders: espeak-ng renders a
    # word a little differently after other words); speech_bench reports the mean over the
    # renderings with its spread.
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_corpus}/rendering2 ${_corpus}/rendering3
    COMMAND sh -c "'$<TARGET_FILE:speech_corpus>' '$<TARGET_FILE:tavrix-tts>' '${_corpus}/rendering2' --rendering 2 > /dev/null"
    COMMAND sh -c "'$<TARGET_FILE:speech_corpus>' '$<TARGET_FILE:tavrix-tts>' '${_corpus}/rendering3' --rendering 3 > /dev/null"
    COMMAND ${CMAKE_COMMAND} -E touch ${_corpus}/stamp
    DEPENDS speech_corpus tavrix-tts
    COMMENT "Speech corpus for speech_bench"
    VERBATIM)
  add_custom_target(speech_bench_corpus DEPENDS ${_corpus}/stamp)
  # The held-out corpus (voices of flite and festival, other espeak-ng voices, new sentences,
  # babble, music, knocks): made on demand, as it needs engines the build does not.
  add_custom_target(speech_bench_heldout
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_corpus}/heldout
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/speech_heldout.sh ${_corpus}/heldout
    DEPENDS ${_corpus}/stamp
    COMMENT "Held-out corpus for speech_bench"
    VERBATIM)
  tavrix_require_packages(WEBRTC_APM webrtc-audio-processing)
  # Answers by other voices that widen the calibration half (speech_heldout.sh --calibration).
  add_custom_target(speech_bench_widecal
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_corpus}/widecal
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/speech_heldout.sh ${_corpus}/widecal --calibration
    DEPENDS ${_corpus}/stamp
    COMMENT "Calibration answers of more voices for speech_bench"
    VERBATIM)
  tavrix_add_bench(speech_bench OWN_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/speech_bench.cpp ${PROJECT_SOURCE_DIR}/engines/asr/VoiceActivity.cpp
    LIBS tavrix_engine_headers PkgConfig::SAMPLERATE PkgConfig::WEBRTC_APM ${PS_BENCH_LIBRARIES} Threads::Threads
      ${CMAKE_DL_LIBS})
  target_include_directories(speech_bench SYSTEM PRIVATE ${_ps_bench_includes})
  target_include_directories(speech_bench PRIVATE ${PROJECT_SOURCE_DIR}/engines/asr)
  target_link_directories(speech_bench PRIVATE ${PS_BENCH_LIBRARY_DIRS})
  target_compile_definitions(speech_bench PRIVATE
    ASR_ADAPTER_PATH="$<TARGET_FILE:tavrix-asr>"
    SPEECH_CORPUS="${_corpus}"
    SPEECH_MODEL="${_model}")
  add_dependencies(speech_bench speech_bench_corpus tavrix-asr)
endif()
