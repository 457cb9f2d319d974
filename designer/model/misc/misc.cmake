# The miscellaneous elements: placeholders (Exchange, Notes, ACD), read-out, program, the
# assorted actions, DLL call and the ".dli" descriptions its dialog offers, comment.
target_sources(tavrix_designer_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PlaceholderElements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReadOutElement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenExec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenGemischt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenDLL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DLLDescriptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenKommentar.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

# The read-out suite also runs text to speech and background music.
list(APPEND TAVRIX_DESIGNER_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/ReadOutAndSpeechTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/MiscElementTest.cpp)

# The ".dli" descriptions: the token rule and the loader over temporary folders.
tavrix_add_gtest(designer_dll_descriptions_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/DLLDescriptionsTest.cpp
  LIBS tavrix_designer_model)
