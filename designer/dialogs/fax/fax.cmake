# The fax and paging dialogs.
target_sources(tavrix_designer_dialogs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Txfax.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Txpaging.cpp)
tavrix_dialog_text_lists(fax.txt paging.txt)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

target_sources(designer_dialogs_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/FaxPagingTest.cpp)
