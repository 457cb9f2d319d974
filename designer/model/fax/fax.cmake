# The fax and paging elements (their suites run with the call elements').
target_sources(tavrix_designer_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txelemenPaging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txelemenFax.cpp)
