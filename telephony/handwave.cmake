# Voice play and record of libzelo32.so: the wave pump, the recorder and their exports. They
# join the library's object library beside the call state machine that routes their data.
if(NOT TARGET zelo32_core OR NOT TARGET zelo32_media)
  return()
endif()

target_sources(zelo32_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Handwave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HandwavePlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HandwavePlayExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HandwaveRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HandwaveRecordExport.cpp)
target_link_libraries(zelo32_core PUBLIC zelo32_media)
