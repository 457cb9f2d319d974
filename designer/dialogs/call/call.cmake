# The call dialogs: outgoing call, call acceptance with the supplementary services, transfer,
# conference and the interconnect flags.
target_sources(tavrix_designer_dialogs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RufDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RufannahmeDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VermittelnDlg.cpp)
tavrix_dialog_text_lists(ruf.txt annahme.txt parken.txt vermitteln.txt konferenz.txt confparam.txt)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

target_sources(designer_dialogs_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/CallDlgsTest.cpp)
