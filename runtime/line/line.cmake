# Loading libzelo32.so at run time and the line object tOISDN on it (unit oisdn32).
# Its sources are part of tavrix_runtime. The runtime sees only the library's public header
# zelo32.h (copied into an include folder of its own); it never links libzelo32.so.
set(_line_zelo32_h ${PROJECT_SOURCE_DIR}/telephony/zelo32.h)
if(NOT EXISTS ${_line_zelo32_h})
  message(STATUS "telephony/zelo32.h not found: the line object is not built")
  return()
endif()
set(_line_include ${CMAKE_CURRENT_BINARY_DIR}/zelo32_public)
configure_file(${_line_zelo32_h} ${_line_include}/zelo32.h COPYONLY)
target_include_directories(tavrix_runtime PUBLIC ${_line_include})
target_sources(tavrix_runtime PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/oisdn32Bind.cpp
  ${CMAKE_CURRENT_LIST_DIR}/oisdn32Line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/oisdn32Callbacks.cpp)
target_link_libraries(tavrix_runtime PUBLIC ${CMAKE_DL_LIBS})

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

# A stand-in for libzelo32.so: the exports a line uses, scripted through its control block
# (fake_zelo32.h); the second build lacks ZELO32_SENDWAVE2.
set(_line_tests ${TAVRIX_RUNTIME_TESTS})
foreach(_fake fake_zelo32 fake_zelo32_lacking)
  add_library(${_fake} SHARED ${_line_tests}/fake_zelo32.cpp)
  target_include_directories(${_fake} PRIVATE ${_line_include} ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(${_fake} PRIVATE Threads::Threads)
  tavrix_target_defaults(${_fake})
endforeach()
target_compile_definitions(fake_zelo32_lacking PRIVATE FAKE_ZELO32_LACKING_SENDWAVE2=1)

tavrix_add_gtest(runtime_oisdn32_tests LABEL unit
  SOURCES ${_line_tests}/oisdn32_bind_test.cpp ${_line_tests}/oisdn32_line_test.cpp
  LIBS tavrix_runtime)
target_compile_definitions(runtime_oisdn32_tests PRIVATE
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
  FAKE_ZELO32_LACKING_PATH="$<TARGET_FILE:fake_zelo32_lacking>")
add_dependencies(runtime_oisdn32_tests fake_zelo32 fake_zelo32_lacking)

if(TARGET tavrix_runtime_qt)
  tavrix_add_gtest(runtime_oisdn32_qt_tests LABEL unit
    SOURCES ${_line_tests}/oisdn32_qt_test.cpp
    LIBS tavrix_runtime_qt
    ENV QT_QPA_PLATFORM=offscreen)
  target_compile_definitions(runtime_oisdn32_qt_tests PRIVATE
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>")
  add_dependencies(runtime_oisdn32_qt_tests fake_zelo32)
endif()

# Binding the real library over the simulated exchange (configured after this directory; its
# targets are linked by name).
# The exchange fixture is the one the library's own end-to-end tests share.
tavrix_add_zelo32_e2e(runtime_oisdn32_e2e_tests PUBLIC_HEADER_ONLY TIMEOUT 300
  SOURCES ${_line_tests}/oisdn32_e2e_test.cpp
  LIBS tavrix_runtime tavrix_runtime_qt
  ENV QT_QPA_PLATFORM=offscreen)
if(TARGET runtime_oisdn32_e2e_tests)
  target_compile_definitions(runtime_oisdn32_e2e_tests PRIVATE TAVRIX_E2E_QT=1)
endif()
