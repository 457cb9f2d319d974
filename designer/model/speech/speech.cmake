# The speech elements: text to speech, background music, word recognition and word branch.
target_sources(tavrix_designer_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SpeechElements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WordElements.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

list(APPEND TAVRIX_DESIGNER_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/WordElementsTest.cpp)
