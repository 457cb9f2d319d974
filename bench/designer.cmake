# The designer on generated projects of 2,000 and 3,000 elements in its main window offscreen:
# open, save, the repaint of the visible part at every zoom and a page scroll.
if(TARGET tavrix_designer_shell)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  tavrix_add_bench(designer_bench OWN_MAIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/designer_bench.cpp
    LIBS tavrix_designer_shell)
  target_include_directories(designer_bench PRIVATE ${PROJECT_SOURCE_DIR}/designer/view/tests)
endif()
