# Configuration block, its registry storage and the packed records.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txServiceConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServiceRecords.cpp)
