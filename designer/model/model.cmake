# The designer's project model: elements, factory and what they need of the main window,
# without Qt, so it loads, changes and saves projects without a window.
add_library(tavrix_designer_model STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Diagramm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammCanvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammPaint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammPrint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammRoute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammRows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammUndo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammClipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagrammMouse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesignerUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenFields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenStuetz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenStuetzPaint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenPaint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GroupElements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HangUpEntryElement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlaceholderElements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txdeveloFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txdeveloProject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txdeveloFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txdeveloUndo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TxMdiModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SDKKonfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReadOutElement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpeechElements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WordElements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenRow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenDTMF.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenWaveIn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenKette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenZuweisung.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenVergleich.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenRuf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenSQL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenExec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenPopUp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenSysFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenDatenbank.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenDatei.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenGemischt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenAnnehmen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenProjekt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenParken.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenDLL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DLLDescriptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenVermitteln.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenPaging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenFax.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenEreignis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenKonferenz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenMail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenFTP.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenN4H.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenHTTP.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenKommentar.cpp
)
target_include_directories(tavrix_designer_model PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tavrix_designer_model PUBLIC tavrix_runtime tavrix_platform)
tavrix_target_defaults(tavrix_designer_model)
# Where the model's test helpers stand, for the suites of the parts above it.
set(TAVRIX_DESIGNER_MODEL_TESTS ${CMAKE_CURRENT_LIST_DIR}/tests)

if(TAVRIX_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/tests.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/tests.cmake)
endif()
