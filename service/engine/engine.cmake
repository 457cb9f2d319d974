# The engine (TTavrixService, its cycle, the lines' registration) and its shared services (ping
# sequence and SQL locks, the desktop-database session, speech contexts and text-to-speech
# models, system information).
target_sources(tavrix_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/txServel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelRegister.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelSql.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelSpeech.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelReload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelSysInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txServelElements.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/txServelSysInfo.cpp PROPERTIES
  COMPILE_DEFINITIONS "TAVRIX_TABLE_LAYER_VERSION=\"${PROJECT_VERSION}\"")

pkg_check_modules(SERVICE_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(tavrix_service PUBLIC PkgConfig::SERVICE_SYSTEMD)

if(NOT TAVRIX_BUILD_TESTS)
  return()
endif()

set(_engine_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
set(_engine_defs DEMO_PROJECT_FILE="${PROJECT_SOURCE_DIR}/tests/data/demo/demo.trx")
tavrix_service_test(service_engine_tests LABEL unit
  SOURCES ${_engine_tests}/EngineTest.cpp ${_engine_tests}/LanguageTextsTest.cpp
  DEFS ${_engine_defs} SERVICE_SOURCE_DIR="${PROJECT_SOURCE_DIR}/service"
       DLL_TESTLIB_PATH="$<TARGET_FILE:tavrix_dll_testlib>" DEPS tavrix_dll_testlib)
tavrix_service_test(service_engine_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${_engine_tests}/EngineE2eTest.cpp
  DEFS ${_engine_defs} DEPS tavrix-tts)
# Once more over remote CAPI, but for the lost driver: after the exchange is killed the system's
# libcapi20 keeps its query connection to the old one (and crashes in its rcapi module); after
# a broken link, under load, its new registrations are lost again and some never listen.
if(COMMAND tavrix_rcapi_rerun)
  tavrix_rcapi_rerun(service_engine_e2e_tests
    EXCLUDE "EngineE2e.LinesLostWithTheExchangeRegisterAgainAndAnswerWhenItIsBack:EngineE2e.LinesWhoseDriverLinkBreaksRegisterAgain")
endif()

tavrix_service_test(service_shared_tests LABEL unit
  SOURCES ${_engine_tests}/SharedServicesTest.cpp
  DEFS FAKE_TTS_PATH="$<TARGET_FILE:fake_tts>" DEPS fake_tts)
tavrix_service_test(service_shared_e2e_tests EXCHANGE LABEL e2e
  SOURCES ${_engine_tests}/SharedServicesE2eTest.cpp
  DEFS FAKE_TTS_PATH="$<TARGET_FILE:fake_tts>" DEPS fake_tts)
