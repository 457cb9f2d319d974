# Tests of libzelo32.so. The unit tests link the library's code directly; the end-to-end
# tests load the built library by name against the simulated exchange.
tavrix_add_gtest(zelo32_unit_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zelo32_unit_test.cpp
  LIBS zelo32_core)
