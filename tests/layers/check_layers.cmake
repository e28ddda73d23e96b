# Fails when a file of a layer below the window program includes one of the
# window program's headers (app/...). Run by ctest:
#   cmake -DROOT=<source root> -P check_layers.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
set(offenders "")
foreach(area base project pg cad dwgforge tools)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
    ${ROOT}/${area}/*.h ${ROOT}/${area}/*.hpp ${ROOT}/${area}/*.cpp ${ROOT}/${area}/*.cc ${ROOT}/${area}/*.c)
  foreach(file ${files})
    file(STRINGS ${file} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]app/")
    if(hits)
      file(RELATIVE_PATH name ${ROOT} ${file})
      list(APPEND offenders "${name}: ${hits}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "files below the window program include its headers:\n  ${text}")
endif()
message(STATUS "no file of base, project, pg, cad, dwgforge or tools includes app/")
