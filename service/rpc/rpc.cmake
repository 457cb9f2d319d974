# The remote interfaces of the service (administration, outside programs and the
# administration program's callback) over gRPC. service/rpc/TavrixService.proto is the type
# library; its C++ code is generated once into the library tavrix_rpc_proto (generated code
# builds slowly, so nothing else compiles it again).
pkg_check_modules(SERVICE_GRPC REQUIRED IMPORTED_TARGET grpc++ protobuf)
find_program(TAVRIX_PROTOC protoc REQUIRED)
find_program(TAVRIX_GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)

set(_rpc_dir ${CMAKE_CURRENT_LIST_DIR})
set(_rpc_gen ${CMAKE_CURRENT_BINARY_DIR}/rpc_gen)
set(_rpc_proto ${_rpc_dir}/TavrixService.proto)
file(MAKE_DIRECTORY ${_rpc_gen})
add_custom_command(
  OUTPUT ${_rpc_gen}/TavrixService.pb.cc ${_rpc_gen}/TavrixService.pb.h
         ${_rpc_gen}/TavrixService.grpc.pb.cc ${_rpc_gen}/TavrixService.grpc.pb.h
  COMMAND ${TAVRIX_PROTOC} --cpp_out=${_rpc_gen} --grpc_out=${_rpc_gen}
          --plugin=protoc-gen-grpc=${TAVRIX_GRPC_CPP_PLUGIN} -I ${_rpc_dir} ${_rpc_proto}
  DEPENDS ${_rpc_proto}
  COMMENT "Generating the service's remote interface")
add_library(tavrix_rpc_proto STATIC
  ${_rpc_gen}/TavrixService.pb.cc ${_rpc_gen}/TavrixService.grpc.pb.cc)
target_include_directories(tavrix_rpc_proto SYSTEM PUBLIC ${_rpc_gen})
target_link_libraries(tavrix_rpc_proto PUBLIC PkgConfig::SERVICE_GRPC)
# Two large generated files: compiled side by side, not in one batch.
set_target_properties(tavrix_rpc_proto PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)
if(TAVRIX_ASAN)
  # protoc's output is not ours to check for undefined behaviour, and UBSan nearly triples its
  # compile time; ASan still covers it.
  target_compile_options(tavrix_rpc_proto PRIVATE -fno-sanitize=undefined)
endif()

find_package(OpenSSL REQUIRED)
target_sources(tavrix_service PRIVATE
  ${_rpc_dir}/txServiceCOM.cpp
  ${_rpc_dir}/txServiceCOMRecords.cpp
  ${_rpc_dir}/txServiceCOMProjects.cpp
  ${_rpc_dir}/txServiceCOMExtern.cpp
  ${_rpc_dir}/txServiceCOMCallback.cpp
  ${_rpc_dir}/txServiceCOMServer.cpp
  ${_rpc_dir}/txServiceCOMListener.cpp
  ${_rpc_dir}/txServiceCOMRefusals.cpp)
target_link_libraries(tavrix_service PUBLIC tavrix_rpc_proto OpenSSL::SSL OpenSSL::Crypto)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

# The outside client's stubs in Python, generated at build time for the test that uses them.
find_program(TAVRIX_GRPC_PY_PLUGIN grpc_python_plugin REQUIRED)
# Debian's interpreter, the one python3-grpcio is installed for.
find_program(TAVRIX_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(_rpc_py ${CMAKE_CURRENT_BINARY_DIR}/rpc_py)
file(MAKE_DIRECTORY ${_rpc_py})
add_custom_command(
  OUTPUT ${_rpc_py}/TavrixService_pb2.py ${_rpc_py}/TavrixService_pb2_grpc.py
  COMMAND ${TAVRIX_PROTOC} --python_out=${_rpc_py} --grpc_out=${_rpc_py}
          --plugin=protoc-gen-grpc=${TAVRIX_GRPC_PY_PLUGIN} -I ${_rpc_dir} ${_rpc_proto}
  DEPENDS ${_rpc_proto}
  COMMENT "Generating the Python stubs of the service's remote interface")
add_custom_target(tavrix_rpc_python DEPENDS ${_rpc_py}/TavrixService_pb2_grpc.py)

set(_rpc_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
tavrix_service_test(service_rpc_tests LABEL e2e
  SOURCES ${_rpc_tests}/rpc_callback_test.cpp ${_rpc_tests}/rpc_service_test.cpp
          ${_rpc_tests}/rpc_extern_test.cpp
  DEFS RPC_PYTHON_STUBS="${_rpc_py}"
       RPC_PYTHON_CLIENT="${_rpc_tests}/rpc_extern_client.py"
       PYTHON3_EXECUTABLE="${TAVRIX_SYSTEM_PYTHON3}"
       FAKE_ASR_PATH="$<TARGET_FILE:fake_asr>"
  DEPS tavrix_rpc_python fake_asr)
