# The framework every element dialog stands on (services, common controls, checks, file
# references), the action-list dialogs' base and the widget helpers several families share.
target_sources(tavrix_designer_dialogs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ElementDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ActionDlg.cpp)
tavrix_dialog_text_lists(dialogs.txt)
# The service's language file: a range check refuses with the text the service would fail with.
set(_service_texts ${PROJECT_SOURCE_DIR}/service/lang/TavrixService.lng)
set_source_files_properties(${_service_texts} PROPERTIES QT_RESOURCE_ALIAS service/TavrixService.lng)
qt_add_resources(tavrix_designer_dialogs tavrix_designer_dialogs_service_texts
  PREFIX /tavrix/designer/dialogs FILES ${_service_texts})

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

# What every dialog shares, the check and value tables across the families, and the action
# dialogs through their common base.
set(_kit_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
target_sources(designer_dialogs_tests PRIVATE
  ${_kit_tests}/ProtocolTest.cpp
  ${_kit_tests}/ChecksTest.cpp
  ${_kit_tests}/ValuesTest.cpp
  ${_kit_tests}/DesignerUtilsTest.cpp
  ${_kit_tests}/ActionChecksTest.cpp
  ${_kit_tests}/ActionValuesTest.cpp
  ${_kit_tests}/NewElementsTest.cpp)
