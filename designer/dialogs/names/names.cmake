# tavrix_designer_namedlgs: the new-name and rename dialogs with the file-name check, shared
# by the browsers and the database tools. Included from designer/CMakeLists.txt on its own,
# so it stays apart from the element dialogs' library.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
add_library(tavrix_designer_namedlgs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Txneu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Txumben.cpp
)
set_target_properties(tavrix_designer_namedlgs PROPERTIES AUTOMOC ON)
target_include_directories(tavrix_designer_namedlgs PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tavrix_designer_namedlgs PUBLIC tavrix_gui Qt6::Widgets)
tavrix_target_defaults(tavrix_designer_namedlgs)

if(TAVRIX_BUILD_TESTS)
  tavrix_add_gtest(designer_namedlgs_tests LABEL gui
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/NameDlgsTest.cpp
    LIBS tavrix_designer_namedlgs Qt6::Test
    ENV QT_QPA_PLATFORM=offscreen)
  target_include_directories(designer_namedlgs_tests PRIVATE ${PROJECT_SOURCE_DIR}/gui/tests)
endif()
