# Tests of the designer's project model: plain GoogleTest, no QApplication.
tavrix_add_gtest(designer_model_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ElementProtocolTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ElementClassesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FactoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FieldFormsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProjectFileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GroupAndStartTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiagrammTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReadOutAndSpeechTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WordElementsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceFlowRowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceFlowBlocksTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceFlowEditTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DataElementsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DatabaseElementTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MiscElementTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CallElementsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NetElementsTest.cpp
  LIBS tavrix_designer_model)
if(TARGET designer_model_tests)
  target_compile_definitions(designer_model_tests PRIVATE
    TAVRIX_DESIGNER_MESSAGES="${CMAKE_CURRENT_LIST_DIR}/../../lang/TavrixSDK.txt"
    TAVRIX_DESIGNER_FIXTURES="${PROJECT_SOURCE_DIR}/tests/data/projects/designer")
endif()

# Undo and the clipboard: also run under the address and undefined-behaviour sanitizers.
tavrix_add_gtest(designer_undo_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/UndoClipboardTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UndoGroupsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UndoCommandsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UndoPasteFilesTest.cpp
  LIBS tavrix_designer_model tavrix_platform)
if(TARGET designer_undo_tests)
  target_compile_definitions(designer_undo_tests PRIVATE
    TAVRIX_DESIGNER_MESSAGES="${CMAKE_CURRENT_LIST_DIR}/../../lang/TavrixSDK.txt")
endif()

# The ".dli" descriptions: the token rule and the loader over temporary folders.
tavrix_add_gtest(designer_dll_descriptions_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DLLDescriptionsTest.cpp
  LIBS tavrix_designer_model)
