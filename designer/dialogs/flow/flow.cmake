# The flow dialogs: start, assignment and compare, the cross-line event, the external event,
# the comment, and the small ones of hang-up, group and project call.
target_sources(tavrix_designer_dialogs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/StartDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AssignDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txereignis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtEventDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KommentarDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmallDlgs.cpp)
tavrix_dialog_text_lists(start.txt assign.txt compare.txt ereignis.txt extevent.txt projektaufruf.txt)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_flow_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
target_sources(designer_dialogs_tests PRIVATE
  ${_flow_tests}/StartDlgTest.cpp
  ${_flow_tests}/CommentExtEventTest.cpp)
# The start dialog's description trace line on the real library.
if(TARGET designer_dialogs_e2e_tests)
  target_sources(designer_dialogs_e2e_tests PRIVATE ${_flow_tests}/DescriptionTraceE2ETest.cpp)
endif()
