# The voice dialogs: play, record, the DTMF menu and the digit string with their
# confirmations, and the plain key selection.
target_sources(tavrix_designer_dialogs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Txplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DTMFDlg.cpp)
tavrix_dialog_text_lists(play.txt rec.txt dtmf.txt kette.txt)
