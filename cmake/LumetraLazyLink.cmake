# Shared libraries opened on their first call instead of at every program's start.
#
# libgdal.so brings about 115 further libraries, built with immediate binding:
# loading and relocating them takes about 55 ms of CPU at the start of every
# process that links GDAL, whether it reads a raster or not (a console program's
# --version, a test case that never touches a file); libcurl and the TLS, LDAP
# and SSH libraries under it take about 6 ms more in the window program's. With
# LUMETRA_LAZY_LINK the programs link a small static library of stubs instead
# (cmake/lazy_link/): one per function the library exports, which opens the
# library on the first call into it (dlopen with RTLD_GLOBAL and each library's
# own binding, as the loader would have loaded it at the start) and from then on
# jumps straight to the library's function. Calls, results and errors stay the
# library's own; only when it is loaded changes. GDAL::GDAL and CURL::libcurl
# stay the names the areas link and include through.
#
# Limits of the stubs: exported data has none, so code that reads a library's
# data directly does not link (use the accessor function the library provides,
# for instance OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()), and
# the address of a library function taken in the suite is its stub's (which
# still calls the library's). OFF, or a platform other than x86-64 Linux, or a
# static library: linked directly. A sanitizer build links directly too:
# UndefinedBehaviorSanitizer's vptr check refers to the typeinfo of GDAL's
# classes, exported data the stubs cannot stand in for.
option(LUMETRA_LAZY_LINK "Open GDAL and curl on their first call rather than at each program's start" ON)

# The libraries: package, imported target, name of the stubs (lumetra_lazy_<name>).
set(LUMETRA_LAZY_LIBRARIES "GDAL GDAL::GDAL gdal" "CURL CURL::libcurl curl")

# lumetra_lazy_link(): at the top level, before the areas. Finds each package in
# a folder of its own and defines its target here as the stubs and the
# package's include folders; the areas' find_package() then find the target
# defined and leave it.
function(lumetra_lazy_link)
  if(NOT LUMETRA_LAZY_LINK)
    return()
  endif()
  if(LUMETRA_SANITIZE)
    message(STATUS "Shared libraries linked directly: the sanitizers need their typeinfo, which first-call stubs lack")
    return()
  endif()
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$"
     OR NOT CMAKE_C_COMPILER_ID MATCHES "GNU|Clang" OR NOT CMAKE_NM OR NOT CMAKE_OBJDUMP)
    message(STATUS "Shared libraries linked directly: first-call stubs are built for x86-64 Linux with GCC or Clang only")
    return()
  endif()
  add_subdirectory(${CMAKE_SOURCE_DIR}/cmake/lazy_link ${CMAKE_BINARY_DIR}/lazy_link)
  foreach(entry IN LISTS LUMETRA_LAZY_LIBRARIES)
    separate_arguments(entry UNIX_COMMAND "${entry}")
    list(GET entry 1 target)
    list(GET entry 2 name)
    get_property(ready GLOBAL PROPERTY LUMETRA_LAZY_${name}_READY)
    if(NOT ready)
      continue()
    endif()
    get_property(includes GLOBAL PROPERTY LUMETRA_LAZY_${name}_INCLUDE_DIRECTORIES)
    get_property(definitions GLOBAL PROPERTY LUMETRA_LAZY_${name}_COMPILE_DEFINITIONS)
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${includes}"
      INTERFACE_COMPILE_DEFINITIONS "${definitions}"
      INTERFACE_LINK_LIBRARIES "lumetra_lazy_${name};${CMAKE_DL_LIBS}")
  endforeach()
endfunction()
