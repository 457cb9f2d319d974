# The framework every element dialog stands on (services, common controls, checks, file
# references), the action-list dialogs' base, the widget helpers several families share, and
# the dialog provider the designer installs, which knows every family's dialogs.
target_sources(tavrix_designer_dialogs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ElementDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ActionDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesignerDialogs.cpp)
tavrix_dialog_text_lists(dialogs.txt)

# Each dialog with a new element's values, for people to look at (scripts/screenshots.sh).
add_executable(tavrix-designer-dialog-shots ${CMAKE_CURRENT_LIST_DIR}/DialogShots.cpp)
tavrix_target_defaults(tavrix-designer-dialog-shots)
target_link_libraries(tavrix-designer-dialog-shots PRIVATE tavrix_designer_dialogs)
target_compile_definitions(tavrix-designer-dialog-shots PRIVATE
  TAVRIX_DESIGNER_MESSAGES="${PROJECT_SOURCE_DIR}/designer/lang/TavrixSDK.txt")
if(TARGET tavrix-tts)
  target_compile_definitions(tavrix-designer-dialog-shots PRIVATE TAVRIX_TTS_ADAPTER="$<TARGET_FILE:tavrix-tts>")
  add_dependencies(tavrix-designer-dialog-shots tavrix-tts)
endif()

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
  ${_kit_tests}/ActionValuesTest.cpp)
