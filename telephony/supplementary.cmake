# Supplementary services, line interconnect with the echo canceller, and the B-protocol switch
# with the SMS data link: part of libzelo32.so's object library.
if(NOT TARGET zelo32_core)
  return()
endif()

target_sources(zelo32_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Interconnect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Sms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20Supplementary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handc20SupplementaryInvoke.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Zelo32Interconnect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Zelo32Supplementary.cpp)
