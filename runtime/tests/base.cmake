# Tests of the runtime's base units.
set(_rt_tests ${CMAKE_CURRENT_LIST_DIR})
tavrix_add_gtest(runtime_base_tests LABEL unit
  SOURCES ${_rt_tests}/TcollTest.cpp ${_rt_tests}/TxRecDefTest.cpp ${_rt_tests}/RegistryTest.cpp
          ${_rt_tests}/RecordListsTest.cpp ${_rt_tests}/QueuesTest.cpp
          ${_rt_tests}/ServiceDatenTest.cpp ${_rt_tests}/TextListTest.cpp
  LIBS tavrix_runtime)
tavrix_add_gtest(runtime_engine_loop_tests LABEL unit
  SOURCES ${_rt_tests}/EngineLoopTest.cpp
  LIBS tavrix_runtime)
if(TARGET tavrix_runtime_qt)
  tavrix_add_gtest(runtime_qt_tests LABEL unit
    SOURCES ${_rt_tests}/QtMessageTargetTest.cpp
    LIBS tavrix_runtime_qt
    ENV QT_QPA_PLATFORM=offscreen)
endif()
