# Project-wide build helpers.
include(GNUInstallDirs)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)

# The runtime's tests and the test doubles (library and engine stand-ins) other suites share.
set(TAVRIX_RUNTIME_TESTS ${PROJECT_SOURCE_DIR}/runtime/tests)

if(TAVRIX_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # Discovered tests carry no skip pattern (see the file); PRE_TEST discovery includes it.
  set(_GOOGLETEST_DISCOVER_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GTestDiscoverTests.cmake)
endif()

set(TAVRIX_WARNINGS -Wall -Wextra)
if(TAVRIX_WERROR)
  list(APPEND TAVRIX_WARNINGS -Werror)
endif()

# tavrix_require_packages(PREFIX module...): a package the tests or the build need. Missing
# ones stop the configure (scripts/setup.sh installs them) instead of leaving tests out.
macro(tavrix_require_packages prefix)
  if(NOT TARGET PkgConfig::${prefix})
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${ARGN})
  endif()
endmacro()

if(TAVRIX_FUZZ)
  # The fuzz targets live in the ASan+UBSan tree (clang), which builds the tests as well: one
  # tree instead of two. Coverage instrumentation does not change what the code does; outside
  # a fuzz target the sanitizer runtime's empty hooks take the coverage calls.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TAVRIX_FUZZ needs clang (configure a separate build directory with CXX=clang++-14)")
  endif()
  set(TAVRIX_ASAN ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_custom_target(fuzzers)
endif()
if(TAVRIX_ASAN AND TAVRIX_TSAN)
  message(FATAL_ERROR "TAVRIX_ASAN and TAVRIX_TSAN cannot be combined")
endif()
if(TAVRIX_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  # GCC 12 with ASan reports maybe-uninitialized inside libstdc++'s <regex> wherever a test
  # builds a std::regex (a known false positive of the compiler). The other builds keep the
  # warning, so our own code stays checked.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(-fsanitize=address,undefined)
endif()
if(TAVRIX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# In the sanitizer trees a program given an environment of its own still reports where the test
# launcher reads (tests/support/SanitizerDefaults.cpp, in every program, built uninstrumented:
# the sanitizers call it before they are set up).
if(TAVRIX_ASAN OR TAVRIX_TSAN)
  set(TAVRIX_SANITIZER_DEFAULTS ${PROJECT_SOURCE_DIR}/tests/support/SanitizerDefaults.cpp)
  function(tavrix_sanitizer_defaults dir)
    set_source_files_properties(${TAVRIX_SANITIZER_DEFAULTS} DIRECTORY ${dir} PROPERTIES
      COMPILE_OPTIONS "-fno-sanitize=all;-fno-builtin" SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${t} PRIVATE ${TAVRIX_SANITIZER_DEFAULTS})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(d IN LISTS subdirs)
      tavrix_sanitizer_defaults(${d})
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tavrix_sanitizer_defaults ${CMAKE_SOURCE_DIR})
endif()
if(TAVRIX_TEST_HOOKS)
  add_compile_definitions(TAVRIX_TEST_HOOKS=1)
endif()

# lld links the large test programs several times faster than ld.bfd (scripts/setup.sh
# installs it); without it the default linker serves.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TAVRIX_HAVE_LLD)
if(TAVRIX_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Test programs gain nothing from -O2 or full debug information but take twice as long to
# compile with them; line tables still give failures and stacks their places. In the sanitizer
# trees their own code is not optimised at all: instrumented optimisation is most of its compile
# time, and test code spends its time waiting.
set(_tavrix_test_opt -O1)
if(TAVRIX_ASAN OR TAVRIX_TSAN)
  set(_tavrix_test_opt -O0)
endif()
set(TAVRIX_TEST_COMPILE_OPTIONS "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${_tavrix_test_opt};-g1>")
if(TAVRIX_FUZZ)
  # Only the code the fuzz targets reach needs coverage; the test programs' own code does not.
  list(APPEND TAVRIX_TEST_COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
endif()

# Our own targets get warnings; third-party headers are included as SYSTEM.
function(tavrix_target_defaults target)
  target_compile_options(${target} PRIVATE ${TAVRIX_WARNINGS})
endfunction()

# A shared library that exports only what its version script lists.
function(tavrix_shared_library target version_script)
  add_library(${target} SHARED ${ARGN})
  tavrix_target_defaults(${target})
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${version_script})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${version_script}")
  # clang links the sanitizer runtimes into programs only, so a sanitized shared library
  # has undefined runtime symbols by design.
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (TAVRIX_FUZZ OR TAVRIX_ASAN OR TAVRIX_TSAN)))
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()

# tavrix_add_gtest(name LABEL unit|e2e|gui SOURCES ... LIBS ... [ENV k=v ...])
# Tests run in Europe/Berlin, a zone with daylight saving, so time-zone cases are real.
# Each test also carries the program's name as a label, so `ctest -L '^name$'` picks one
# program's tests (scripts/sanitize.sh runs its suites that way).
function(tavrix_add_gtest name)
  if(NOT TAVRIX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:tavrix_test_watchdog>)
  set_property(GLOBAL APPEND PROPERTY TAVRIX_GTEST_TARGETS ${name})
  tavrix_target_defaults(${name})
  target_compile_options(${name} PRIVATE "${TAVRIX_TEST_COMPILE_OPTIONS}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # Shared test support headers (loopback servers, child processes).
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support")
  # gtest_discover_tests cannot carry more than one ENVIRONMENT entry, so the test program
  # sets its own variables before main (a value already in the environment wins).
  set(_env_src "${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cpp")
  set(_env_code "#include <cstdlib>\nnamespace {\nconst int kTestEnv = [] {\n")
  # The watchdog (tests/support/TestWatchdog.cpp) dumps the stacks of a hung test well before
  # ctest's time-out kills it: the debugger needs a while on a loaded machine.
  math(EXPR _watchdog "${T_TIMEOUT} * 6 / 10")
  foreach(kv "TZ=Europe/Berlin" "TAVRIX_TEST_WATCHDOG=${_watchdog}" ${T_ENV})
    string(FIND "${kv}" "=" _eq)
    string(SUBSTRING "${kv}" 0 ${_eq} _k)
    math(EXPR _vstart "${_eq} + 1")
    string(SUBSTRING "${kv}" ${_vstart} -1 _v)
    string(APPEND _env_code "    setenv(\"${_k}\", \"${_v}\", 0);\n")
  endforeach()
  string(APPEND _env_code "    return 0;\n}();\n}  // namespace\n")
  file(GENERATE OUTPUT "${_env_src}" CONTENT "${_env_code}")
  target_sources(${name} PRIVATE "${_env_src}")
  # Every run goes through scripts/run_test.sh, which fails a program that ended before its
  # tests did and tells a skip by the program's own counts. In the leak-checking tree
  # scripts/lsan_retry.sh comes first: it runs a program once more only when the leak checker
  # itself crashed at exit.
  set(_launcher "${PROJECT_SOURCE_DIR}/scripts/run_test.sh")
  if(TAVRIX_FUZZ OR TAVRIX_ASAN)
    list(PREPEND _launcher "${PROJECT_SOURCE_DIR}/scripts/lsan_retry.sh")
  endif()
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR "${_launcher}")
  # NO_PRETTY_VALUES: a case's name is its index or the name its suite gives it, never the
  # printed bytes of its parameter (which can hold pointers and change between builds).
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "TZ=Europe/Berlin")
  # PROPERTIES flattens lists, so the second label is set after discovery, from the list of
  # the program's tests the discovery leaves in ${name}_TESTS. A skip is the launcher's exit
  # code 77, never gtest's marker in the output: the marker would count a failed program, or
  # one whose leak check failed after a skip, as skipped.
  # SERIAL: the program's tests run alone (soaks that measure a whole machine's worth of calls).
  set(_serial "")
  if(T_SERIAL)
    set(_serial " RUN_SERIAL TRUE")
  endif()
  set(_labels "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(GENERATE OUTPUT "${_labels}" CONTENT
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABEL};${name}\"${_serial} SKIP_RETURN_CODE 77)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_labels}")
endfunction()

# tavrix_add_fuzzer(name SOURCES ... LIBS ...): only in a TAVRIX_FUZZ build.
function(tavrix_add_fuzzer name)
  if(NOT TAVRIX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  tavrix_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  # The objects are built with ASan+UBSan (see add_compile_options above): link their runtimes.
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  # FuzzTemp.h: folders under the TMPDIR the fuzz runner gives each target.
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support")
  add_dependencies(fuzzers ${name})
endfunction()

# tavrix_add_zelo32_e2e(name SOURCES ... LIBS ... [ENV k=v ...] [TIMEOUT s] [PUBLIC_HEADER_ONLY])
# An end-to-end test that loads the built libzelo32.so (ZELO32_LIB_PATH) as programs do,
# against the simulated exchange, with the library's test fixture (telephony/tests). It sees
# the library's own headers unless PUBLIC_HEADER_ONLY (then only zelo32.h, as its caller has).
function(tavrix_add_zelo32_e2e name)
  if(NOT TAVRIX_BUILD_TESTS OR NOT TARGET zelo32 OR NOT EXISTS ${PROJECT_SOURCE_DIR}/sim/CMakeLists.txt)
    return()
  endif()
  cmake_parse_arguments(E "PUBLIC_HEADER_ONLY;SERIAL" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  set(_serial "")
  if(E_SERIAL)
    set(_serial SERIAL)
  endif()
  if(NOT E_TIMEOUT)
    set(E_TIMEOUT 300)
  endif()
  tavrix_add_gtest(${name} LABEL e2e TIMEOUT ${E_TIMEOUT} ${_serial}
    SOURCES ${E_SOURCES}
    LIBS ${E_LIBS} tavrix_sim_client tavrix_platform fmt::fmt ${CMAKE_DL_LIBS}
    ENV ${E_ENV})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/telephony/tests)
  if(NOT E_PUBLIC_HEADER_ONLY)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/telephony)
  endif()
  target_compile_definitions(${name} PRIVATE ZELO32_LIB_PATH="$<TARGET_FILE:zelo32>")
  add_dependencies(${name} zelo32)
endfunction()

# The hang watchdog every test program carries, compiled once for all of them.
if(TAVRIX_BUILD_TESTS)
  add_library(tavrix_test_watchdog OBJECT "${PROJECT_SOURCE_DIR}/tests/support/TestWatchdog.cpp"
    "${PROJECT_SOURCE_DIR}/tests/support/TestProgramEnd.cpp")
  tavrix_target_defaults(tavrix_test_watchdog)
  target_compile_options(tavrix_test_watchdog PRIVATE "${TAVRIX_TEST_COMPILE_OPTIONS}")
  target_link_libraries(tavrix_test_watchdog PRIVATE GTest::gtest)
endif()

# tavrix_blocking_check(name): the test program reports every call that can wait made on a
# thread that must not block, declared or not (tests/support/BlockingCheck.cpp). The sanitizer
# trees leave it out: their runtimes wrap the same calls; so does a project that only borrows
# these helpers (the stand-in test programs), which has no platform library to link it with.
if(TAVRIX_BUILD_TESTS AND CMAKE_PROJECT_NAME STREQUAL "Tavrix" AND NOT (TAVRIX_ASAN OR TAVRIX_TSAN OR TAVRIX_FUZZ))
  add_library(tavrix_blocking_check OBJECT "${PROJECT_SOURCE_DIR}/tests/support/BlockingCheck.cpp")
  tavrix_target_defaults(tavrix_blocking_check)
  target_compile_options(tavrix_blocking_check PRIVATE "${TAVRIX_TEST_COMPILE_OPTIONS}")
  target_include_directories(tavrix_blocking_check PRIVATE "${PROJECT_SOURCE_DIR}/platform/include")
endif()
# The same check for a program a test starts (the service itself), preloaded into it: the
# calls of the list exported, nothing else.
if(TARGET tavrix_blocking_check)
  file(READ "${PROJECT_SOURCE_DIR}/tests/support/BlockingCheck.list" _calls)
  string(REGEX REPLACE "/\\*.*\\*/" "" _calls "${_calls}")
  string(REPLACE "{" "{ global:" _calls "${_calls}")
  string(REPLACE "};" "local: *; };" _calls "${_calls}")
  file(WRITE "${CMAKE_BINARY_DIR}/BlockingCheckPreload.map" "${_calls}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/support/BlockingCheck.list")
  add_library(tavrix_blocking_check_preload MODULE $<TARGET_OBJECTS:tavrix_blocking_check>)
  target_link_libraries(tavrix_blocking_check_preload PRIVATE tavrix_platform ${CMAKE_DL_LIBS})
  target_link_options(tavrix_blocking_check_preload PRIVATE
    "LINKER:--version-script=${CMAKE_BINARY_DIR}/BlockingCheckPreload.map")
endif()
function(tavrix_blocking_check name)
  if(TARGET tavrix_blocking_check)
    set(_list "${PROJECT_SOURCE_DIR}/tests/support/BlockingCheck.list")
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:tavrix_blocking_check>)
    target_link_options(${name} PRIVATE "LINKER:--dynamic-list=${_list}")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${_list}")
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
    target_compile_definitions(${name} PRIVATE TAVRIX_BLOCKING_CHECK=1
      TAVRIX_BLOCKING_CHECK_PRELOAD="$<TARGET_FILE:tavrix_blocking_check_preload>")
    add_dependencies(${name} tavrix_blocking_check_preload)
  endif()
endfunction()

# Precompiled headers for the test programs. Every test program parses GoogleTest and the
# standard library again, the GUI ones Qt Widgets too; a few holder targets precompile them
# once per tree and the test programs reuse their headers. A header precompiled under other
# flags is rejected (GCC: -Winvalid-pch, an error with TAVRIX_WERROR; clang: always an error),
# so each holder is compiled exactly as the programs that reuse it: the test options, PIE or
# PIC (Qt makes a program PIC), and for Qt's headers the same Qt modules and QT_NO_KEYWORDS.
# Which holder a program takes is decided once all targets exist (see below).
# On by default with clang (the sanitizer trees: their unoptimised test code spends half its
# compile time parsing these headers). GCC 12 loses the system-header status of the headers it
# loads from a precompiled header: late warnings inside libstdc++ (-Warray-bounds on an inlined
# std::string append in a test) then fail a -Werror build, so the plain tree parses them as text.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_tavrix_pch_default ON)
else()
  set(_tavrix_pch_default OFF)
endif()
option(TAVRIX_PCH "Precompile the headers the test programs share" ${_tavrix_pch_default})
set(TAVRIX_TEST_PCH_HEADERS
  <gtest/gtest.h>
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional>
  <set> <span> <sstream> <string> <string_view> <thread> <utility> <vector>)
set(TAVRIX_TEST_PCH_QT_HEADERS
  <QtCore/QCoreApplication> <QtCore/QDir> <QtCore/QFileInfo> <QtCore/QString>
  <QtWidgets/QApplication> <QtWidgets/QCheckBox> <QtWidgets/QComboBox> <QtWidgets/QDialog>
  <QtWidgets/QDialogButtonBox> <QtWidgets/QFormLayout> <QtWidgets/QGridLayout>
  <QtWidgets/QGroupBox> <QtWidgets/QHBoxLayout> <QtWidgets/QLabel> <QtWidgets/QLineEdit>
  <QtWidgets/QListWidget> <QtWidgets/QPlainTextEdit> <QtWidgets/QPushButton>
  <QtWidgets/QRadioButton> <QtWidgets/QStackedWidget> <QtWidgets/QTabWidget>
  <QtWidgets/QTableWidget> <QtWidgets/QToolButton> <QtWidgets/QTreeWidget>
  <QtWidgets/QVBoxLayout> <QtWidgets/QWidget>)

# _tavrix_pch_holder(kind): the holder target for one kind of test program, made on first use.
#   pie: no Qt; pic: Qt linked but its headers not precompiled; widgets, widgets_nokw: Qt
#   Widgets' headers too, without or with QT_NO_KEYWORDS.
function(_tavrix_pch_holder kind out)
  set(holder tavrix_test_pch_${kind})
  set(${out} ${holder} PARENT_SCOPE)
  if(TARGET ${holder})
    return()
  endif()
  set(_src "${PROJECT_BINARY_DIR}/${holder}.cpp")
  file(GENERATE OUTPUT "${_src}" CONTENT "// Holds the precompiled headers of the test programs.\n")
  add_library(${holder} OBJECT "${_src}")
  tavrix_target_defaults(${holder})
  target_compile_options(${holder} PRIVATE "${TAVRIX_TEST_COMPILE_OPTIONS}")
  target_link_libraries(${holder} PRIVATE GTest::gtest)
  set(_headers ${TAVRIX_TEST_PCH_HEADERS})
  if(kind STREQUAL "pie")
    # As an executable's objects: PIE, not a library's PIC.
    set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${holder} PRIVATE -fPIE)
  else()
    find_package(Qt6 REQUIRED COMPONENTS Core Widgets)
    if(kind STREQUAL "pic")
      target_link_libraries(${holder} PRIVATE Qt6::Core)
    else()
      target_link_libraries(${holder} PRIVATE Qt6::Widgets)
      list(APPEND _headers ${TAVRIX_TEST_PCH_QT_HEADERS})
      if(kind STREQUAL "widgets_nokw")
        target_compile_definitions(${holder} PRIVATE QT_NO_KEYWORDS)
      endif()
    endif()
  endif()
  # clang stamps a precompiled header with the time it was made, which would make every
  # program that reuses it miss ccache after the header is rebuilt.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${holder} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  target_precompile_headers(${holder} PRIVATE ${_headers})
endfunction()

# _tavrix_usage(target): walks the targets a test program links and what they pass on, and
# sets _qt (none, core, widgets) and _nokw (QT_NO_KEYWORDS reaches the program).
function(_tavrix_usage target)
  set(_seen "")
  set(_todo ${target})
  set(_qt none)
  set(_nokw OFF)
  while(_todo)
    list(POP_FRONT _todo _t)
    if(_t IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_t})
    if(_t MATCHES "^Qt6?::Widgets$")
      set(_qt widgets)
    elseif(_t MATCHES "^Qt6?::" AND _qt STREQUAL "none")
      set(_qt core)
    endif()
    if(NOT TARGET ${_t})
      continue()
    endif()
    get_target_property(_imported ${_t} IMPORTED)
    if(_imported)
      continue()
    endif()
    get_target_property(_alias ${_t} ALIASED_TARGET)
    if(_alias)
      list(APPEND _todo ${_alias})
      continue()
    endif()
    set(_props INTERFACE_LINK_LIBRARIES INTERFACE_COMPILE_DEFINITIONS)
    if(_t STREQUAL target)
      set(_props LINK_LIBRARIES COMPILE_DEFINITIONS)
    endif()
    foreach(_p ${_props})
      get_target_property(_v ${_t} ${_p})
      if(NOT _v)
        continue()
      endif()
      foreach(_item ${_v})
        if(_item STREQUAL "QT_NO_KEYWORDS")
          set(_nokw ON)
        elseif(_p MATCHES "LINK_LIBRARIES" AND NOT _item MATCHES "^\\$<")
          list(APPEND _todo ${_item})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(_qt ${_qt} PARENT_SCOPE)
  set(_nokw ${_nokw} PARENT_SCOPE)
endfunction()

function(_tavrix_assign_test_pch)
  get_property(_tests GLOBAL PROPERTY TAVRIX_GTEST_TARGETS)
  foreach(_test ${_tests})
    _tavrix_usage(${_test})
    if(_qt STREQUAL "none")
      set(_kind pie)
    elseif(_qt STREQUAL "widgets" AND _nokw)
      set(_kind widgets_nokw)
    elseif(_qt STREQUAL "widgets")
      set(_kind widgets)
    else()
      set(_kind pic)
    endif()
    _tavrix_pch_holder(${_kind} _holder)
    target_precompile_headers(${_test} REUSE_FROM ${_holder})
  endforeach()
endfunction()

if(TAVRIX_BUILD_TESTS AND TAVRIX_PCH)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _tavrix_assign_test_pch)
endif()
