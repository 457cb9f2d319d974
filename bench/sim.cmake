# The exchange's "wait": latency against the number of events it has stored, through the
# event index and through a plain scan of every event (what "wait" did before), and end to
# end over the control socket.
if(TARGET tavrix_sim_exchange AND TARGET tavrix_sim_client)
  tavrix_add_bench(sim_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sim_bench.cpp
    LIBS tavrix_sim_exchange tavrix_sim_client)
  target_include_directories(sim_bench PRIVATE ${CMAKE_SOURCE_DIR}/sim/exchange)
endif()
