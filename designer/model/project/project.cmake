# The top floor, which knows every family. TtxMain, the host of the elements, and its work on
# whole projects: the element factory, the project and view files with their file operations,
# and the main window's undo and clipboard commands; the project window's model and the
# settings; and the canvas of a project or group window without its widget (TVoiceDiagramm):
# its state and paint pass (of the screen and of a printed page), the mouse, the clipboard and
# keys, and the undo records. The canvas works on the window's model and binds the group a
# pasted group element calls.
target_sources(tavrix_designer_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TxMdiModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammCanvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammUndo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammClipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammMouse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txdeveloFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txdeveloProject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txdeveloFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txdeveloUndo.cpp)

# The reader on made-up project and view files. Seeds: fuzz/corpus/fuzz_designer_project/ (the
# project fixtures of tests/data/projects/, each with a view file).
tavrix_add_fuzzer(fuzz_designer_project SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz_designer_project.cpp
  LIBS tavrix_designer_model)
if(TARGET fuzz_designer_project)
  target_compile_definitions(fuzz_designer_project PRIVATE TAVRIX_DESIGNER_MESSAGES="${TAVRIX_DESIGNER_MESSAGES_FILE}")
endif()

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

list(APPEND TAVRIX_DESIGNER_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/FactoryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/ProjectFileTest.cpp)

# Undo and the clipboard (UndoTestSupport.h): also run under the address and undefined-behaviour
# sanitizers.
tavrix_add_gtest(designer_undo_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/UndoClipboardTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/UndoGroupsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/UndoCommandsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/UndoPasteFilesTest.cpp
  LIBS tavrix_designer_model tavrix_platform)
target_include_directories(designer_undo_tests PRIVATE ${TAVRIX_DESIGNER_MODEL_TESTS})
target_compile_definitions(designer_undo_tests PRIVATE
  TAVRIX_DESIGNER_MESSAGES="${TAVRIX_DESIGNER_MESSAGES_FILE}")
