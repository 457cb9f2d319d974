# tavrix_designer_export: the project export wizard and its progress window. Included from
# designer/CMakeLists.txt on its own, apart from the element dialogs' library.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
add_library(tavrix_designer_export STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Txprjexp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TxprjexpRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Txexpdlg.cpp
)
set_target_properties(tavrix_designer_export PROPERTIES AUTOMOC ON)
target_include_directories(tavrix_designer_export PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tavrix_designer_export PUBLIC tavrix_gui tavrix_runtime Qt6::Widgets PRIVATE tavrix_archive)
tavrix_target_defaults(tavrix_designer_export)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/text/export.txt PROPERTIES QT_RESOURCE_ALIAS text/export.txt)
tavrix_add_text_lists(tavrix_designer_export PREFIX /tavrix/designer/export FILES
  ${CMAKE_CURRENT_LIST_DIR}/text/export.txt)

if(TAVRIX_BUILD_TESTS)
  tavrix_add_gtest(designer_export_tests LABEL gui
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ExportTest.cpp
    LIBS tavrix_designer_export tavrix_archive PkgConfig::LIBZIP Qt6::Test
    ENV QT_QPA_PLATFORM=offscreen)
  target_include_directories(designer_export_tests PRIVATE ${PROJECT_SOURCE_DIR}/gui/tests)
endif()

# The wizard's pages and progress window, for scripts/screenshots.sh.
add_executable(tavrix-designer-export-shots ${CMAKE_CURRENT_LIST_DIR}/ExportShots.cpp)
tavrix_target_defaults(tavrix-designer-export-shots)
target_link_libraries(tavrix-designer-export-shots PRIVATE tavrix_designer_export)
