# The CAPI message layer of the telephony library: message composer and parser, structure
# builders, trace and message decoder, and the modified-Huffman fax line codec. A
# position-independent static library, linked into libzelo32.so and into its tests.
add_library(zelo32_capi STATIC
  ${CMAKE_CURRENT_LIST_DIR}/capi/CapiMessage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capi/CapiBuilders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capi/CapiDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/MiscTrace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/MiscTraceHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capi/FaxLineCodec.cpp
)
set_target_properties(zelo32_capi PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(zelo32_capi PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zelo32_capi PUBLIC fmt::fmt Threads::Threads tavrix_platform)
tavrix_target_defaults(zelo32_capi)
# The trace's debug sink can write to the journal (TAVRIX_DEBUG=journal).
tavrix_require_packages(ZELO32_SYSTEMD libsystemd)
target_compile_definitions(zelo32_capi PRIVATE TAVRIX_HAVE_JOURNAL=1)
target_link_libraries(zelo32_capi PRIVATE PkgConfig::ZELO32_SYSTEMD)

if(TAVRIX_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/capi.cmake)
endif()
