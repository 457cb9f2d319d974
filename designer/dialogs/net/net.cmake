# The network dialogs: SMTP and POP3, FTP, HTTP with dial-up, ping and the proxy, the
# home-automation bus, pop-up messages and the ACD placeholder.
target_sources(tavrix_designer_dialogs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MailDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txftp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txn4h.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PopupDlg.cpp)
tavrix_dialog_text_lists(smtp.txt pop3.txt ftp.txt http.txt n4h.txt popup.txt)
