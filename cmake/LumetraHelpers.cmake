# Shared build helpers of the suite.

# lumetra_add_subdirectories(<dir>...): adds each listed subdirectory, in the
# order given. A listed area without a CMakeLists.txt stops the configuration:
# a lost or misspelt area never drops out of the build unnoticed.
function(lumetra_add_subdirectories)
  set(missing "")
  foreach(dir ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      list(APPEND missing ${dir})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing_text)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: listed areas without a CMakeLists.txt: ${missing_text}")
  endif()
  foreach(dir ${ARGN})
    add_subdirectory(${dir})
  endforeach()
endfunction()

# The test programs that start no window program run below the window runs.
# Where the system lets any user take it, they run under the idle scheduling
# policy (chrt --idle): the kernel then gives the processor to a thread of a
# window run the moment it wakes, however many threads the other tests keep
# busy. Below nice 10 alone, beside a test busy on 14 threads, a run drew half
# the frames that it draws on an idle pair of cores, and a slow move on the
# Overview came near the 30 frames that it asks for. Elsewhere they start
# through nice(1) with LUMETRA_TEST_NICE; 0 and LUMETRA_TEST_IDLE=OFF leave
# every test at the normal priority.
set(LUMETRA_TEST_NICE 10 CACHE STRING "nice(1) increment of the test programs that start no window program (0: none)")
option(LUMETRA_TEST_IDLE "Test programs that start no window program run under the idle scheduling policy where allowed" ON)
find_program(LUMETRA_NICE_PROGRAM nice)
find_program(LUMETRA_CHRT_PROGRAM chrt)
set(LUMETRA_TEST_LAUNCHER "")
if(LUMETRA_TEST_IDLE AND LUMETRA_CHRT_PROGRAM)
  execute_process(COMMAND ${LUMETRA_CHRT_PROGRAM} --idle 0 true RESULT_VARIABLE idle_refused OUTPUT_QUIET ERROR_QUIET)
  if(idle_refused EQUAL 0)
    set(LUMETRA_TEST_LAUNCHER ${LUMETRA_CHRT_PROGRAM} --idle 0)
  endif()
endif()
if(NOT LUMETRA_TEST_LAUNCHER AND LUMETRA_NICE_PROGRAM AND LUMETRA_TEST_NICE GREATER 0)
  set(LUMETRA_TEST_LAUNCHER ${LUMETRA_NICE_PROGRAM} -n ${LUMETRA_TEST_NICE})
endif()
# The listing of a program's cases (before any case runs) keeps the normal
# priority, and the cases' limit is processor time: see test_launcher.sh.
if(LUMETRA_TEST_LAUNCHER)
  set(LUMETRA_TEST_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/test_launcher.sh ${LUMETRA_TEST_LAUNCHER} --)
endif()
# The time limit of a case when its program gives none (scripts/run-tests
# gives ctest the same).
set(LUMETRA_TEST_SECONDS 600)
cmake_host_system_information(RESULT LUMETRA_TEST_CORES QUERY NUMBER_OF_LOGICAL_CORES)

# lumetra_test(<name> SOURCES <files>... [LIBS <targets>...] [LABELS <label>] [SERIAL] [LOCK <name>] [WINDOW]
#              [UNITY [UNITY_BATCH <n>]] [PCH_HEADERS <header>...])
# A GoogleTest executable whose cases ctest lists one by one. Tests find the
# built programs through the environment variable LUMETRA_BIN_DIR. No absolute
# path is compiled into every test: that would defeat the compiler cache of a
# fresh clone in another folder.
function(lumetra_test name)
  if(NOT LUMETRA_TESTS)
    return()
  endif()
  # TIMEOUT: seconds for each case of a test program whose cases run longer
  # than the suite's default limit (the real photographs of a block).
  cmake_parse_arguments(T "SERIAL;UNITY;WINDOW" "TIMEOUT;UNITY_BATCH;LOCK" "SOURCES;LIBS;LABELS;PCH_HEADERS" ${ARGN})
  # SERIAL: cases that need the machine to themselves run alone.
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  # LOCK: the cases of every test program that names the same lock run one at
  # a time (ctest's RESOURCE_LOCK), the rest of the suite beside them.
  set(lock "")
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  # WINDOW: the cases start the window program and count or wait for the
  # frames it draws. They keep the normal priority; every other test program
  # starts through LUMETRA_TEST_LAUNCHER (ctest runs a target's
  # CROSSCOMPILING_EMULATOR before it), so that beside a suite on every core
  # the window runs still draw at the rate of an idle machine, and the rest of
  # the suite takes the processor time that they leave.
  set(launcher "")
  if(NOT T_WINDOW)
    set(launcher ${LUMETRA_TEST_LAUNCHER})
  endif()
  set(seconds ${LUMETRA_TEST_SECONDS})
  if(T_TIMEOUT)
    set(seconds ${T_TIMEOUT})
  endif()
  set(timeout "")
  if(T_TIMEOUT)
    set(timeout TIMEOUT ${T_TIMEOUT})
  endif()
  # Below the window runs a case waits for the processor as long as the
  # machine is busy: its limit becomes processor time (the seconds times the
  # cores, for a case that keeps them all busy), and the clock's limit, ten
  # times the seconds, only ends a case that stopped working.
  if(launcher)
    math(EXPR cpu "${seconds} * ${LUMETRA_TEST_CORES}")
    math(EXPR wall "${seconds} * 10")
    list(INSERT launcher 1 --cpu-seconds ${cpu})
    set(timeout TIMEOUT ${wall})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  lumetra_test_compile_options(${name})
  _lumetra_pch_host(lumetra_pch_tests SETS GTEST LIBS GTest::gtest GTest::gmock TEST_OPTIONS)
  # UNITY: the test files build in unity batches (see LumetraBuildSpeed.cmake),
  # of UNITY_BATCH files where given, else of LUMETRA_TEST_UNITY_BATCH_SIZE.
  set(unity "")
  if(T_UNITY)
    set(unity UNITY UNITY_BATCH ${LUMETRA_TEST_UNITY_BATCH_SIZE})
    if(T_UNITY_BATCH)
      set(unity UNITY UNITY_BATCH ${T_UNITY_BATCH})
    endif()
  endif()
  # PCH_HEADERS: headers of the tested area that nearly every test file parses
  # (see lumetra_build_speed's HEADERS), precompiled with the test sets for this
  # program alone instead of reusing the suite's test header.
  if(T_PCH_HEADERS)
    lumetra_build_speed(${name} PCH GTEST HEADERS ${T_PCH_HEADERS} ${unity})
  else()
    lumetra_build_speed(${name} REUSE_PCH lumetra_pch_tests ${unity})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(launcher)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  endif()
  # A list of labels would reach the discovered cases split into words of its
  # own and shift the environment and the scheduling properties after it out
  # of place (the cases would lose LUMETRA_BIN_DIR, RUN_SERIAL, the lock and
  # the time limit): one label per test program.
  list(LENGTH T_LABELS label_count)
  if(label_count GREATER 1)
    list(GET T_LABELS 0 first_label)
    message(WARNING "lumetra_test(${name}): one label per test program; it keeps ${first_label}")
    set(T_LABELS ${first_label})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    # A generous bound: on a busy machine a listing may wait for its turn.
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    # One variable only: a list here would be split into separate properties.
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "LUMETRA_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
               RUN_SERIAL ${serial} ${lock} ${timeout})
endfunction()

# lumetra_bench(<name> SOURCES <files>... [LIBS <targets>...])
# A Google Benchmark executable: built with the suite, never run by ctest.
function(lumetra_bench name)
  if(NOT LUMETRA_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  _lumetra_pch_host(lumetra_pch_bench SETS BENCHMARK LIBS benchmark::benchmark)
  lumetra_build_speed(${name} REUSE_PCH lumetra_pch_bench)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# lumetra_add_every_subdirectory(): adds every immediate subfolder that has a
# CMakeLists.txt, in name order (for bench/ and tests/, where each area owns a folder).
function(lumetra_add_every_subdirectory)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT entries)
  foreach(dir ${entries})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# lumetra_glob_sources(<out_sources> <out_tests> <dir>...): the .cpp files below the
# given folders, split into library sources and tests (*_test.cpp). Areas that many
# people work on at once list their files this way, so adding a file touches no
# build script.
function(lumetra_glob_sources out_sources out_tests)
  set(all "")
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  set(tests ${all})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  list(FILTER all EXCLUDE REGEX "_test\\.cpp$")
  set(${out_sources} ${all} PARENT_SCOPE)
  set(${out_tests} ${tests} PARENT_SCOPE)
endfunction()

# lumetra_area_library(<area> [<lumetra_build_speed options>...]): the static library
# lumetra_<area> of the window program's area in this folder, from the .cpp files
# below it, with its headers included from the source root. Its tests are left in
# <area>_test_sources for the caller.
function(lumetra_area_library area)
  lumetra_glob_sources(sources tests .)
  add_library(lumetra_${area} STATIC ${sources})
  lumetra_build_speed(lumetra_${area} ${ARGN})
  target_include_directories(lumetra_${area} PUBLIC ${CMAKE_SOURCE_DIR})
  set(${area}_test_sources ${tests} PARENT_SCOPE)
endfunction()
