# Speech recognition, text to speech and the sound card of libzelo32.so. The engines are
# loaded at run time through the C interfaces of engines/include; the sound card runs on ALSA.
if(NOT TARGET zelo32_core)
  return()
endif()

tavrix_require_packages(ALSA alsa)
target_sources(zelo32_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/speech/SetupSpeechEngines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speech/Zelo32Asr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speech/Tts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/HandwaveSoundCard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/HandwaveSoundDevice.cpp)
target_include_directories(zelo32_core PUBLIC ${PROJECT_SOURCE_DIR}/engines/include)
target_link_libraries(zelo32_core PUBLIC PkgConfig::ALSA)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/speech.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/speech.cmake)
endif()
