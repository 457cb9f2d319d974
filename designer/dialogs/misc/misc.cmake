# The miscellaneous dialogs: the miscellaneous element, the program, the DLL call, and the
# read-out dialog with its phrase editors (digits, numbers and dates, amounts, one character).
target_sources(tavrix_designer_dialogs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GemischtDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExecDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Txdll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Txlesen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Txleszif.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Txzifbea.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Txleszah.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Txbetrag.cpp)
tavrix_dialog_text_lists(gemischt.txt exec.txt dll.txt lesen.txt)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_misc_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
target_sources(designer_dialogs_tests PRIVATE
  ${_misc_tests}/GemischtDlgTest.cpp
  ${_misc_tests}/DLLDlgTest.cpp)
target_sources(designer_dialogs_speech_tests PRIVATE ${_misc_tests}/ReadOutDlgTest.cpp)
