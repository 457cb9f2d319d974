# The fax viewer's forwarding of a large fax by mail and by HTTP to sinks on loopback: the
# peak memory a forwarding takes beyond the program's own.
if(TARGET tavrix_pagora)
  tavrix_add_bench(pagora_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/pagora_bench.cpp LIBS tavrix_pagora)
endif()
