# The library's end-to-end suites once more over the remote-CAPI transport: Debian's
# libcapi20.so.3 and its rcapi module are the library's CAPI, tavrix-exchange the server it
# reaches over TCP. Label "rcapi" (all of them) and "<suite>_rcapi" (one, for
# scripts/sanitize.sh, with a build target of that name).
#
# tavrix_rcapi_rerun(suite [EXCLUDE gtest-pattern]): EXCLUDE names the cases that drive what only
# libcapisim.so has (faults of the client library itself, a second library).
function(tavrix_rcapi_rerun suite)
  if(NOT TARGET ${suite})
    return()
  endif()
  cmake_parse_arguments(R "" "EXCLUDE" "" ${ARGN})
  set(_filter "*")
  if(R_EXCLUDE)
    set(_filter "*:-${R_EXCLUDE}")
  endif()
  gtest_discover_tests(${suite}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    TEST_SUFFIX "@rcapi"
    TEST_FILTER "${_filter}"
    TEST_LIST ${suite}_rcapi_TESTS
    PROPERTIES TIMEOUT 600)
  set(_props "${CMAKE_CURRENT_BINARY_DIR}/${suite}_rcapi_props.cmake")
  file(GENERATE OUTPUT "${_props}" CONTENT
    "if(${suite}_rcapi_TESTS)\n  set_tests_properties(\${${suite}_rcapi_TESTS} PROPERTIES LABELS \"e2e;rcapi;${suite}_rcapi\" ENVIRONMENT \"TZ=Europe/Berlin;TAVRIX_SIM_TRANSPORT=rcapi\" SKIP_RETURN_CODE 77)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_props}")
  add_custom_target(${suite}_rcapi)
  add_dependencies(${suite}_rcapi ${suite})
endfunction()

# Left out, each for its reason:
# - reads the exchange's log right after a put: libcapisim.so answers a put once the exchange
#   has the message, the rcapi module's put returns as soon as the bytes are sent;
tavrix_rcapi_rerun(handc20_e2e_test EXCLUDE "CallTest.RegistrationsStoreTheirCallbacks")
# - forges a DATA_B3_IND whose length exceeds its data: libcapi20 copies that length into its
#   receive buffer without a check (heap overflow in the client library);
tavrix_rcapi_rerun(handwave_e2e_test EXCLUDE "VoiceTest.BadBlocksAndNonRegularFilesLeaveTheLineWorking")
tavrix_rcapi_rerun(handdtmf_e2e_test)
# - faults of the client library itself (not ready, register codes, a failing wait, a full
#   put queue): libcapi20 has none of them and maps every register failure to 0x1008;
# - restarts the exchange while libcapi20 stays loaded: its query connection still points at
#   the old exchange (and its send raises SIGPIPE);
# - holds a receive thread past the release's wait and then unloads the library: over rcapi
#   the thread can still sit in capi20_waitformessage when the library goes (crashes under load
#   until the library joins its receive threads at unload).
tavrix_rcapi_rerun(zelo32_e2e_test EXCLUDE "Zelo32E2E.ReleaseKeepsTheSlotUntilTheThreadHasEnded:Zelo32E2E.ProbingGivesItsResultTexts:Zelo32E2E.RegisterFailureOfTheDriverFreesTheSlot:Zelo32E2E.ReceiveThreadEndsWhenTheDriverFails:Zelo32E2E.PutRetriesOnAFullQueueAtMostPutRetriesTimes:Zelo32E2E.CapabilitiesFollowTheControllerProfiles")
tavrix_rcapi_rerun(runtime_oisdn32_e2e_tests)
