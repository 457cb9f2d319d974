# The canvas without its widget (TVoiceDiagramm): its state and paint pass, the mouse, the
# clipboard and keys, the undo records and the printing layout. It stands above the element
# families: a paste binds the group a copied group element calls.
target_sources(tavrix_designer_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammCanvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammClip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammPrint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammUndo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammClipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammMouse.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

list(APPEND TAVRIX_DESIGNER_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/DiagrammTest.cpp)
