# Fails when a file of a layer below the window program includes one of the
# window program's headers (app/...), when a file of base/, the floor of the
# suite, includes a header of any other area, or when the engine's drawing
# database (cad/db) includes an area built on it (the editor, the display, the
# exports, the commands, the dialogs). Run by ctest:
#   cmake -DROOT=<source root> -P check_layers.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

# The offending include lines of every source file under ${ROOT}/<area>,
# as "<file>: <lines>" entries appended to the list named by `out`.
function(find_includes area regex out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
    ${ROOT}/${area}/*.h ${ROOT}/${area}/*.hpp ${ROOT}/${area}/*.cpp ${ROOT}/${area}/*.cc ${ROOT}/${area}/*.c)
  set(found ${${out}})
  foreach(file ${files})
    file(STRINGS ${file} hits REGEX "${regex}")
    if(hits)
      file(RELATIVE_PATH name ${ROOT} ${file})
      list(APPEND found "${name}: ${hits}")
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(problems "")

set(offenders "")
foreach(area base project pg cad dwgforge tools)
  find_includes(${area} "^[ \t]*#[ \t]*include[ \t]*[\"<]app/" offenders)
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  list(APPEND problems "files below the window program include its headers:\n  ${text}")
endif()
# Inside the engine: the drawing database (cad/db) includes none of the areas
# built on it (the editor, the display, the exports, the commands, the dialogs);
# what it needs of them it reaches through interfaces of its own that they install.
set(offenders "")
find_includes(cad/db "^[ \t]*#[ \t]*include[ \t]*\"(editor|render|api|commands|dialogs)/" offenders)
if(offenders)
  list(JOIN offenders "\n  " text)
  list(APPEND problems "files of cad/db include an area above it:\n  ${text}")
endif()

# base/ uses nothing of the suite: an include that names another top folder of
# the source tree is a layer broken.
set(offenders "")
find_includes(base "^[ \t]*#[ \t]*include[ \t]*[\"<](app|project|pg|cad|dwgforge|tools|bench|tests)/" offenders)
if(offenders)
  list(JOIN offenders "\n  " text)
  list(APPEND problems "files of base/ include headers of other areas:\n  ${text}")
endif()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "no file of base, project, pg, cad, dwgforge or tools includes app/; base/ includes only base/; cad/db includes no cad/editor, cad/render, cad/api, cad/commands or cad/dialogs")
