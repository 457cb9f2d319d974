# QtMessageTarget: posted messages through the Qt event loop, for the Qt programs only, so
# tavrix_runtime itself needs no Qt.
find_package(Qt6 COMPONENTS Core REQUIRED)
add_library(tavrix_runtime_qt STATIC ${CMAKE_CURRENT_LIST_DIR}/QtMessageTarget.cpp)
target_include_directories(tavrix_runtime_qt PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tavrix_runtime_qt PUBLIC tavrix_runtime Qt6::Core)
tavrix_target_defaults(tavrix_runtime_qt)
