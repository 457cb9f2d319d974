# The designer's project model: elements, factory and what they need of the main window,
# without Qt, so it loads, changes and saves projects without a window. One folder per family
# of units, lowest first: diagram/ the machinery of the diagram (its nodes, painting, routing,
# rows of outputs), kit/ the element base and what an element sees of its surroundings, the
# element families as in service/elements/, project/ the project and view files, the factory,
# the undo commands and the canvas of a window. Each family brings
# a fragment <family>.cmake that adds its sources with
# target_sources(tavrix_designer_model PRIVATE ...) and its tests (in <family>/tests/).
set(TAVRIX_DESIGNER_MODEL_FAMILIES diagram kit flow voice call speech fax data net misc project)

add_library(tavrix_designer_model STATIC)
foreach(family ${TAVRIX_DESIGNER_MODEL_FAMILIES})
  target_include_directories(tavrix_designer_model PUBLIC ${CMAKE_CURRENT_LIST_DIR}/${family})
endforeach()
target_link_libraries(tavrix_designer_model PUBLIC tavrix_runtime tavrix_platform)
tavrix_target_defaults(tavrix_designer_model)
# Where the model's test helpers stand, for its own suites and those of the parts above it:
# the model and project-file fixtures and the recording canvas (kit), the voice flow's
# elements (voice), undo and the clipboard (project).
set(TAVRIX_DESIGNER_MODEL_TESTS ${CMAKE_CURRENT_LIST_DIR}/kit/tests
  ${CMAKE_CURRENT_LIST_DIR}/voice/tests ${CMAKE_CURRENT_LIST_DIR}/project/tests)
set(TAVRIX_DESIGNER_MESSAGES_FILE ${CMAKE_CURRENT_LIST_DIR}/../lang/TavrixSDK.txt)

# The families' suites of the model's classes, gathered into one program.
set(TAVRIX_DESIGNER_MODEL_TEST_SOURCES "")
foreach(family ${TAVRIX_DESIGNER_MODEL_FAMILIES})
  include(${CMAKE_CURRENT_LIST_DIR}/${family}/${family}.cmake)
endforeach()

# Plain GoogleTest, no QApplication.
if(TAVRIX_BUILD_TESTS)
  tavrix_add_gtest(designer_model_tests LABEL unit
    SOURCES ${TAVRIX_DESIGNER_MODEL_TEST_SOURCES}
    LIBS tavrix_designer_model)
  target_include_directories(designer_model_tests PRIVATE ${TAVRIX_DESIGNER_MODEL_TESTS})
  target_compile_definitions(designer_model_tests PRIVATE
    TAVRIX_DESIGNER_MESSAGES="${TAVRIX_DESIGNER_MESSAGES_FILE}"
    TAVRIX_DESIGNER_FIXTURES="${PROJECT_SOURCE_DIR}/tests/data/projects/designer")
endif()
