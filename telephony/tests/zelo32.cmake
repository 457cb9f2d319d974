# Tests of libzelo32.so. The unit tests link the library's code directly; the end-to-end
# tests load the built library by name against the simulated exchange.
#
# Under the sanitizers: scripts/sanitize.sh.
tavrix_add_gtest(zelo32_unit_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zelo32_unit_test.cpp
  LIBS zelo32_core)

# The simulated exchange is configured after this directory; its targets are linked by name.
if(EXISTS ${PROJECT_SOURCE_DIR}/sim/CMakeLists.txt)
  add_executable(zelo32_driver ${CMAKE_CURRENT_LIST_DIR}/zelo32_driver.cpp)
  tavrix_target_defaults(zelo32_driver)
  target_include_directories(zelo32_driver PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(zelo32_driver PRIVATE ${CMAKE_DL_LIBS})

  tavrix_add_zelo32_e2e(zelo32_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/zelo32_e2e_test.cpp)
  target_compile_definitions(zelo32_e2e_test PRIVATE ZELO32_DRIVER_PATH="$<TARGET_FILE:zelo32_driver>")
  add_dependencies(zelo32_e2e_test zelo32_driver)
endif()
