# The data dialogs: file operations, registry and ini files, the text file, SQL with the two
# groupware placeholders.
target_sources(tavrix_designer_dialogs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txdatei.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txsysfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SQLDlg.cpp)
tavrix_dialog_text_lists(datei.txt sysfile.txt text.txt sql.txt)
