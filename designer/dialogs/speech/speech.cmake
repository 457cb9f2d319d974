# The speech dialogs: text to speech with its dictionary browser, background music, word
# recognition and word branch with the recognition parameters, the vocabulary dialogs, and
# the engine operations they share.
target_sources(tavrix_designer_dialogs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txttsdlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txdictbrowse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txhintergrunddlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AsrOperations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Txcontex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asrparamdlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Txword.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txword2.cpp)
tavrix_dialog_text_lists(tts.txt dictbrowse.txt hintergrund.txt contex.txt ctxneu.txt ctximport.txt
  wortsc.txt addwor.txt word.txt word2.txt)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_speech_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
target_sources(designer_dialogs_tests PRIVATE
  ${_speech_tests}/AsrOperationsTest.cpp
  ${_speech_tests}/WortschaetzeTest.cpp
  ${_speech_tests}/WordDlgTest.cpp
  ${_speech_tests}/AsrEngineE2ETest.cpp)
# The speech-recognition stand-in the word and vocabulary dialogs run against.
add_library(fake_asr_store SHARED ${_speech_tests}/fake_asr_store.cpp)
tavrix_target_defaults(fake_asr_store)
target_compile_definitions(designer_dialogs_tests PRIVATE FAKE_ASR_STORE_PATH="$<TARGET_FILE:fake_asr_store>")
target_compile_definitions(designer_dialogs_tests PRIVATE ASR_ENGINE_PATH="$<TARGET_FILE:tavrix-asr>")
add_dependencies(designer_dialogs_tests fake_asr_store tavrix-asr)

target_sources(designer_dialogs_speech_tests PRIVATE
  ${_speech_tests}/SpeechDlgTest.cpp
  ${_speech_tests}/ServiceReadTest.cpp)
