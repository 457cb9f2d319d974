# Voice play and record of libzelo32.so: the wave pump, the recorder and their exports. They
# join the library's object library beside the call state machine that routes their data.
if(NOT TARGET zelo32_core OR NOT TARGET zelo32_media)
  return()
endif()

target_sources(zelo32_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/media/Handwave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/HandwavePlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/HandwavePlayExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/HandwaveRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/HandwaveRecordEnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media/HandwaveRecordExport.cpp)
target_link_libraries(zelo32_core PUBLIC zelo32_media)
# Compiled alone: the unity batches of the files around it stay as they are.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/media/HandwaveRecordEnd.cpp PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON)

# Tests: the pump and the recorder against files written by hand, with spandsp's G.711 as the
# reference and libsndfile reading back what is recorded.
tavrix_require_packages(SPANDSP spandsp)
tavrix_require_packages(SNDFILE sndfile)
if(TAVRIX_BUILD_TESTS)
  tavrix_add_gtest(handwave_unit_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handwave_unit_test.cpp
    LIBS zelo32_core PkgConfig::SPANDSP PkgConfig::SNDFILE)
endif()

# End to end through the built library and the simulated exchange (configured after this
# directory; its targets linked by name). The library's waits keep their real lengths here:
# a stop must end by the controller's answer, not by the reset wait running out.
tavrix_add_zelo32_e2e(handwave_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/handwave_e2e_test.cpp
  LIBS PkgConfig::SPANDSP PkgConfig::SNDFILE)

# A small application on libzelo32.so for the demo: answers a call, plays a greeting and
# records the caller's answer.
if(TARGET zelo32)
  add_executable(zelo32-voice-demo ${CMAKE_CURRENT_LIST_DIR}/examples/zelo32_voice_demo.cpp)
  tavrix_target_defaults(zelo32-voice-demo)
  target_link_libraries(zelo32-voice-demo PRIVATE zelo32)
endif()
