# The home-automation bus binding, tested against the simulated bus library.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txHomeBus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txHomeBusCallbacks.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

tavrix_service_test(service_home_bus_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/BusBindingTest.cpp
  DEFS SIMBUS_PATH="$<TARGET_FILE:tavrix-simbus>" DEPS tavrix-simbus)
tavrix_service_test(service_home_bus_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/BusE2eTest.cpp
  DEFS SIMBUS_PATH="$<TARGET_FILE:tavrix-simbus>" DEPS tavrix-simbus)
