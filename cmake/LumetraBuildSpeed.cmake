# Compile time of the suite: precompiled headers and unity batches.
#
# Most of a cold build goes into parsing the same standard and third-party
# headers in every source file and into compiling the same inline templates
# again for every object. Two measures, both per target:
#   - precompiled headers (LUMETRA_PCH): the headers of the sets named below are
#     parsed once per target. Only headers of other projects belong here, each
#     written <like/this>, so the generated header holds no absolute path and
#     the compiler cache hits from a clone in another folder.
#   - unity batches (LUMETRA_UNITY): up to LUMETRA_UNITY_BATCH_SIZE sources of a
#     target are compiled as one. Names at file scope (anonymous namespaces,
#     static functions) must then be unique within the target, so a target
#     takes part only once it builds so (the UNITY keyword below).
# With LUMETRA_PCH=OFF LUMETRA_UNITY=OFF every file builds alone, which is how
# to check that a file includes what it uses.

set(LUMETRA_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
# The test programs' batches: their files share more compiled code than a
# library's (GoogleTest's comparison and printer templates for the same types,
# the tested area's headers, the fixtures), compile at -Og in about half the
# memory of an optimised batch, and a larger batch compiles each of those once
# for more files.
set(LUMETRA_TEST_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch of a test program without a batch size of its own")

# The test programs' own sources in an optimised build: code
# generation and debug information of their many small functions (every
# assertion expands to several) take most of their compile time, and half of it
# goes with lighter optimisation and line tables only (enough for a backtrace
# of a failing test). -Og rather than -O1: GCC leaves out the -O1 passes that
# get in a debugger's way (scalar replacement, dead store removal, if
# conversion, loop invariant motion and a few more), which takes another
# quarter off the tests' compile time (as much as -O0 would) while the test
# programs run within a few per cent of -O1: the test code itself does little
# work, and the libraries they test keep the build type's flags. Empty: the
# build type's flags for the tests too (to step through a test in a debugger,
# or use a Debug build, which this never changes).
set(LUMETRA_TEST_COMPILE_OPTIONS "-Og;-g1" CACHE STRING
  "Extra compile options of the test programs' own sources in Release and RelWithDebInfo builds")

# Debug information of the libraries and programs in RelWithDebInfo: line
# tables and function names (-g1), which are what a backtrace, the crash report
# and a profiler read. Full debug information (-g) adds the locations of every
# variable through the optimiser: about a third of the compile time of the
# larger files and most of their memory (a unity batch of the DWG library:
# 58 s and 1.9 GB with -g, 42 s and 1.1 GB with -g1). Empty: the build type's
# full debug information, to inspect the variables of optimised code in a
# debugger. The test programs take LUMETRA_TEST_COMPILE_OPTIONS after this.
set(LUMETRA_DEBUG_INFO_OPTIONS "-g1" CACHE STRING
  "Debug information options of every source in RelWithDebInfo builds (empty: the build type's -g)")

# The linker of every program, library and test (-fuse-ld=): lld links the larger
# test programs in a fifth of the time of the system's default linker (about 7 s
# of CPU for the DWG/DXF tests with ld.bfd, 1.5 s with lld) and gives the same
# programs. Used only when the compiler links with it here; empty: the
# compiler's default linker.
set(LUMETRA_LINKER "lld" CACHE STRING "Linker for -fuse-ld= (lld, gold, bfd; empty: the compiler's default)")

# _lumetra_linker(): the linker above for every target below the calling folder.
function(_lumetra_linker)
  if(NOT LUMETRA_LINKER)
    return()
  endif()
  include(CheckLinkerFlag)
  string(MAKE_C_IDENTIFIER "LUMETRA_LINKER_${LUMETRA_LINKER}_WORKS" works)
  check_linker_flag(CXX "-fuse-ld=${LUMETRA_LINKER}" ${works})
  if(${works})
    add_link_options("-fuse-ld=${LUMETRA_LINKER}")
  else()
    message(STATUS "Linker ${LUMETRA_LINKER} not usable here: linking with the compiler's default")
  endif()
endfunction()

# _lumetra_debug_info_options(): the options above for every target below the
# calling folder.
function(_lumetra_debug_info_options)
  if(LUMETRA_DEBUG_INFO_OPTIONS)
    add_compile_options(
      "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CONFIG:RelWithDebInfo>>:${LUMETRA_DEBUG_INFO_OPTIONS}>")
  endif()
endfunction()

# lumetra_test_compile_options(<target>): the options above on a test target.
function(lumetra_test_compile_options target)
  if(LUMETRA_TEST_COMPILE_OPTIONS)
    target_compile_options(${target} PRIVATE
      "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release,RelWithDebInfo>>:${LUMETRA_TEST_COMPILE_OPTIONS}>")
  endif()
endfunction()

# A set pays only where most of a target's sources include it: each set makes
# the header larger, and a larger header costs every source that loads it. With
# GCC 12, JSON saves about 0.6 s of the 2.7 s that a source including
# <nlohmann/json.hpp> spends on it, and adds about 0.5 s to every source that
# does not (most of the window libraries and the tests only forward-declare it);
# <gdal.h> costs a tenth of a second parsed anyway.
set(LUMETRA_PCH_SET_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex>
  <optional> <set> <sstream> <string> <string_view> <system_error> <thread>
  <unordered_map> <utility> <variant> <vector>)
set(LUMETRA_PCH_SET_JSON <nlohmann/json.hpp>)
set(LUMETRA_PCH_SET_GDAL <gdal.h> <gdal_priv.h> <cpl_conv.h> <ogr_spatialref.h>)
set(LUMETRA_PCH_SET_OPENCV <opencv2/core.hpp> <opencv2/imgproc.hpp> <opencv2/calib3d.hpp>)
set(LUMETRA_PCH_SET_EIGEN <Eigen/Dense>)
set(LUMETRA_PCH_SET_CERES <ceres/ceres.h> <ceres/rotation.h>)
set(LUMETRA_PCH_SET_IMGUI <imgui.h>)
set(LUMETRA_PCH_SET_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(LUMETRA_PCH_SET_BENCHMARK <benchmark/benchmark.h>)

# The compiler cache takes objects built with a precompiled header only when told
# that the header's time stamps and __DATE__/__TIME__ may be ignored (GCC
# compiles with -fpch-preprocess so the cache sees the header in preprocessed
# form). Set through the launcher so that plain `cmake --build` caches as well as
# `make`, whose environment carries the same settings.
function(_lumetra_cache_launcher)
  if(NOT CCACHE_PROGRAM)
    return()
  endif()
  set(sloppiness pch_defines time_macros include_file_mtime include_file_ctime)
  if(DEFINED ENV{CCACHE_SLOPPINESS})
    string(REPLACE "," ";" user_sloppiness "$ENV{CCACHE_SLOPPINESS}")
    list(APPEND sloppiness ${user_sloppiness})
    list(REMOVE_DUPLICATES sloppiness)
  endif()
  list(JOIN sloppiness "," sloppiness)
  # Paths relative to the source root, and no working directory in the hash, so
  # a second clone (or worktree) built with plain `ninja` hits the objects of
  # the first; an explicit setting in the environment wins.
  set(basedir "${CMAKE_SOURCE_DIR}")
  if(DEFINED ENV{CCACHE_BASEDIR})
    set(basedir "$ENV{CCACHE_BASEDIR}")
  endif()
  set(launcher env CCACHE_SLOPPINESS=${sloppiness} CCACHE_BASEDIR=${basedir} CCACHE_NOHASHDIR=1)
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher} ${CCACHE_PROGRAM} PARENT_SCOPE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} ${CCACHE_PROGRAM} PARENT_SCOPE)
  # A target whose precompiled header holds the project's own headers makes that
  # header afresh (cmake/cache_launcher.sh).
  set(LUMETRA_OWN_PCH_LAUNCHER ${launcher} sh ${CMAKE_SOURCE_DIR}/cmake/cache_launcher.sh
      ${CCACHE_PROGRAM} PARENT_SCOPE)
  if(LUMETRA_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
endfunction()

function(_lumetra_pch_headers out)
  set(headers "")
  foreach(set ${ARGN})
    if(NOT DEFINED LUMETRA_PCH_SET_${set})
      message(FATAL_ERROR "unknown precompiled header set ${set}")
    endif()
    list(APPEND headers ${LUMETRA_PCH_SET_${set}})
  endforeach()
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# The X11 headers define macros with everyday names (Status, None, Bool,
# Success, ...) that break whatever follows them in a unity batch: a source that
# includes them, directly or through GLX or GLFW's native access, builds alone.
function(_lumetra_unity_exclusions target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.(c|cc|cpp|cxx)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${source})
      set(source ${source_dir}/${source})
    endif()
    if(NOT EXISTS ${source})
      continue()
    endif()
    file(STRINGS ${source} x11_includes REGEX "^[ \t]*#[ \t]*(include[ \t]*<(X11/|GL/glx|GLFW/glfw3native)|define[ \t]+GLFW_EXPOSE_NATIVE_X11)")
    if(x11_includes)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# lumetra_build_speed(<target> [PCH <set>...] [HEADERS <header>...] [REUSE_PCH <target>] [UNITY [UNITY_BATCH <n>]])
# Precompiles the standard library and the named sets (JSON GDAL OPENCV EIGEN
# CERES IMGUI GTEST BENCHMARK) for <target>, or reuses the precompiled header of
# another target built with the same compile options; with UNITY also builds
# the target in unity batches, of UNITY_BATCH sources where a target's files
# share so much compiled code that larger batches pay (the default otherwise).
# A static library compiled with the suite's common options shares the header of
# its sets with the other such libraries (see _lumetra_library_pch).
# HEADERS: headers of the target's own area that nearly every file parses and
# that cost seconds each time (the DWG library's document model), written
# <like/this> and found through the target's include folders, so that the
# generated header holds no absolute path; precompiled with the sets for this
# target alone.
function(lumetra_build_speed target)
  cmake_parse_arguments(S "UNITY" "REUSE_PCH;UNITY_BATCH" "PCH;HEADERS" ${ARGN})
  if(LUMETRA_UNITY AND S_UNITY)
    set(batch ${LUMETRA_UNITY_BATCH_SIZE})
    if(S_UNITY_BATCH)
      set(batch ${S_UNITY_BATCH})
    endif()
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    _lumetra_unity_exclusions(${target})
  endif()
  if(NOT LUMETRA_PCH)
    return()
  endif()
  if(S_REUSE_PCH)
    target_precompile_headers(${target} REUSE_FROM ${S_REUSE_PCH})
    return()
  endif()
  if(S_HEADERS)
    _lumetra_pch_headers(headers STD ${S_PCH})
    target_precompile_headers(${target} PRIVATE ${headers} ${S_HEADERS})
    if(LUMETRA_OWN_PCH_LAUNCHER)
      set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${LUMETRA_OWN_PCH_LAUNCHER}")
    endif()
    return()
  endif()
  get_target_property(type ${target} TYPE)
  list(JOIN S_PCH " " sets)
  string(STRIP "STD ${sets}" sets)
  if(type STREQUAL "STATIC_LIBRARY" AND "${sets}" IN_LIST LUMETRA_SHARED_LIBRARY_PCH)
    # Decided once the folder is read, when the target has all its own options.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _lumetra_library_pch [[${target}]] ${S_PCH})")
  else()
    _lumetra_pch_headers(headers STD ${S_PCH})
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
endfunction()

# The sets whose precompiled header the libraries share (see _lumetra_library_pch),
# each the standard library and the set names as a library names them, with the
# targets that give a user of a set its include folders and definitions.
set(LUMETRA_SHARED_LIBRARY_PCH "STD" "STD IMGUI" "STD JSON" "STD GDAL JSON")
set(LUMETRA_PCH_LIBS_IMGUI lumetra_imgui)
set(LUMETRA_PCH_LIBS_JSON nlohmann_json::nlohmann_json)
set(LUMETRA_PCH_LIBS_GDAL GDAL::GDAL)

# _lumetra_library_pch(<target> <set>...): most libraries are compiled with the
# same options and precompile the same sets, each header costing about 5 s; such a
# library reuses one precompiled header per set combination (a host target,
# lumetra_pch_lib_<sets>). A library with options, definitions or a symbol
# visibility of its own precompiles for itself, since a precompiled header is used
# only with the options it was built with.
function(_lumetra_library_pch target)
  _lumetra_pch_headers(headers STD ${ARGN})
  # A target starts with the top folder's options and definitions; any beyond
  # those are its own (or its folder's).
  get_directory_property(common_options DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
  get_directory_property(common_definitions DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_DEFINITIONS)
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  if(NOT options)
    set(options "")
  endif()
  if(NOT definitions)
    set(definitions "")
  endif()
  if(NOT "${options}" STREQUAL "${common_options}" OR NOT "${definitions}" STREQUAL "${common_definitions}"
     OR visibility)
    target_precompile_headers(${target} PRIVATE ${headers})
    return()
  endif()
  set(libs "")
  set(host lumetra_pch_lib_std)
  foreach(set ${ARGN})
    list(APPEND libs ${LUMETRA_PCH_LIBS_${set}})
    string(TOLOWER "${host}_${set}" host)
  endforeach()
  _lumetra_pch_host(${host} SETS ${ARGN} LIBS ${libs} LIBRARY)
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# _lumetra_pch_host(<name> SETS <set>... LIBS <targets>... [TEST_OPTIONS] [LIBRARY]): a target
# whose only product is a precompiled header that executables (compiled with
# -fPIE, like every test and benchmark) reuse, so the header is built once, not
# per program; with LIBRARY, for libraries (-fPIC) instead. LIBS give the same
# compile definitions the users get from those libraries.
function(_lumetra_pch_host name)
  cmake_parse_arguments(H "TEST_OPTIONS;LIBRARY" "" "SETS;LIBS" ${ARGN})
  if(TARGET ${name} OR NOT LUMETRA_PCH)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Holds the precompiled header that the programs reuse.\n")
  endif()
  add_library(${name} OBJECT ${source})
  # Executables are position independent (-fPIE), and a precompiled header is
  # used only with the same setting; libraries are -fPIC like every library here.
  if(NOT H_LIBRARY)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE)
  endif()
  target_link_libraries(${name} PRIVATE ${H_LIBS})
  # The header is used only by sources compiled with the same options.
  if(H_TEST_OPTIONS)
    lumetra_test_compile_options(${name})
  endif()
  _lumetra_pch_headers(headers STD ${H_SETS})
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()
