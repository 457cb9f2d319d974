# The voice elements: record, DTMF menu and digit string (the play element is the kit's).
target_sources(tavrix_designer_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txelemenDTMF.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenWaveIn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenKette.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

# The voice flow's suites also run the outgoing call, assignment and compare elements
# (VoiceFlowSupport.h).
list(APPEND TAVRIX_DESIGNER_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/VoiceFlowRowsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/VoiceFlowBlocksTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/VoiceFlowEditTest.cpp)
