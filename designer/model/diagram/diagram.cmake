# The diagram's machinery, the lowest floor of the model, which knows no element class: tElement
# (a node's geometry, links and hit tests, and how it paints itself), the paint interface and the
# clipped repaint surface, the connection router, the rows of outputs and the layout of a
# diagram on pages. The canvas that holds the elements of a window stands in project/.
target_sources(tavrix_designer_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Diagramm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammPaint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammRoute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammRows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenRow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammClip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammPrint.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

list(APPEND TAVRIX_DESIGNER_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/DiagrammTest.cpp)
