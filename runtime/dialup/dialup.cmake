# Dial-up connections (moRas) with the pppd backend; tested with the speech bindings.
target_sources(tavrix_runtime PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/moRas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/moRasPppd.cpp)
