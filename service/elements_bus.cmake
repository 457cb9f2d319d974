# The home-automation bus element and the pop-up element, with their tests against the
# simulated bus library, the real TCP command server and a call over the simulated exchange.
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsN4H.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements/txElementsPopUp.cpp)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_bus_tests ${CMAKE_CURRENT_LIST_DIR}/elements/tests)
tavrix_add_gtest(service_elements_bus_tests LABEL unit
  SOURCES ${_bus_tests}/n4h_element_test.cpp
          ${_bus_tests}/popup_element_test.cpp
  LIBS tavrix_service)
target_include_directories(service_elements_bus_tests PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests
  ${CMAKE_CURRENT_LIST_DIR}/tests ${PROJECT_SOURCE_DIR}/sim/include)
target_compile_definitions(service_elements_bus_tests PRIVATE
  SERVICE_LANGUAGE_FILE="${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng"
  FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
  SIMBUS_PATH="$<TARGET_FILE:tavrix-simbus>")
add_dependencies(service_elements_bus_tests fake_zelo32 tavrix-simbus)

if(TARGET zelo32 AND TARGET tavrix_sim_client)
  tavrix_add_gtest(service_elements_bus_e2e_tests LABEL e2e
    SOURCES ${_bus_tests}/bus_popup_e2e_test.cpp
    LIBS tavrix_service tavrix_sim_client)
  target_include_directories(service_elements_bus_e2e_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/runtime/tests ${CMAKE_CURRENT_LIST_DIR}/tests ${PROJECT_SOURCE_DIR}/sim/include)
  target_compile_definitions(service_elements_bus_e2e_tests PRIVATE
    SERVICE_LANGUAGE_FILE="${CMAKE_CURRENT_LIST_DIR}/lang/TavrixService.lng"
    FAKE_ZELO32_PATH="$<TARGET_FILE:fake_zelo32>"
    ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>"
    SIMBUS_PATH="$<TARGET_FILE:tavrix-simbus>")
  add_dependencies(service_elements_bus_e2e_tests zelo32 capisim tavrix-exchange fake_zelo32 tavrix-simbus)
endif()
