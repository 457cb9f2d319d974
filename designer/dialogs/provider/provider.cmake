# The dialog provider the designer installs, which knows every family's dialogs, so it stands
# above them all; and the program that shows each dialog with a new element's values.
target_sources(tavrix_designer_dialogs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DesignerDialogs.cpp)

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
