# The element base: tFileElement, the base of the element classes, with its field tables and
# edit pattern, the element types' table, and the play and hang-up elements built on it; the
# dialog provider with the records of these elements (each family keeps its own records beside
# its classes); the undo recorder an edit reports to; what an element asks of the program it
# belongs to (ElementHost) and of the project window it lies in (ElementProject, with the
# project's groups), which project/ implements; and the small routines the elements and the
# dialogs share (DesignerUtils).
target_sources(tavrix_designer_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txelemen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenPaint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenFields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ElementProject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ElementHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ElementTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesignerUtils.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

# The shared fixtures (ModelTestSupport.h, ProjectFileSupport.h, RecordingCanvas.h) stand here.
list(APPEND TAVRIX_DESIGNER_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/ElementProtocolTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/FieldFormsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/ElementClassesTest.cpp)
