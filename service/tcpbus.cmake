# The TCP command server and the home-automation bus binding.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txHomeBus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txHomeBusCallbacks.cpp)
