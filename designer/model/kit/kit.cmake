# The element base and what an element sees of its surroundings: tFileElement, the base of
# the element classes, with its field tables and edit pattern, and the play and hang-up
# elements built on it; the dialog provider with the records of these elements (each family
# keeps its own records beside its classes); the undo recorder an edit reports to; the project
# window's model, the main window's record TtxMain and the settings, which every element reads
# and which include the element base in turn; and the small routines the elements and the
# dialogs share (DesignerUtils).
target_sources(tavrix_designer_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txelemen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenPaint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenFields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TxMdiModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SDKKonfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesignerUtils.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

# The shared fixtures (ModelTestSupport.h, ProjectFileSupport.h, RecordingCanvas.h) stand here.
list(APPEND TAVRIX_DESIGNER_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/ElementProtocolTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/FieldFormsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/ElementClassesTest.cpp)
