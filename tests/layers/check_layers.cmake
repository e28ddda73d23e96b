# Fails when a file of a layer below the window program includes one of the
# window program's headers (app/...), when a file of base/, the floor of the
# suite, includes a header of any other area, or when a layer of the engine
# below the exports (platform, include, the drawing database, the display, the
# editor, the commands, the dialogs) includes a layer above it. Run by ctest:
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
# Inside the engine each layer includes only itself and the layers below it
# (db < render < editor < commands < dialogs < api, with platform/ and include/
# under all of them); what a lower layer needs of a higher one it reaches
# through interfaces of its own that the higher one installs. Checked for every
# layer below the exports: platform, include, the drawing database (cad/db),
# the display (cad/render), the editor (cad/editor), the commands
# (cad/commands) and the dialogs (cad/dialogs).
set(cad_above_platform "db|render|editor|commands|dialogs|api")
set(cad_above_include "db|render|editor|commands|dialogs|api")
set(cad_above_db "render|editor|commands|dialogs|api")
set(cad_above_render "editor|commands|dialogs|api")
set(cad_above_editor "commands|dialogs|api")
set(cad_above_commands "dialogs|api")
set(cad_above_dialogs "api")
foreach(layer platform include db render editor commands dialogs)
  set(offenders "")
  find_includes(cad/${layer} "^[ \t]*#[ \t]*include[ \t]*\"(${cad_above_${layer}})/" offenders)
  if(offenders)
    list(JOIN offenders "\n  " text)
    list(APPEND problems "files of cad/${layer} include an area above it:\n  ${text}")
  endif()
endforeach()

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
message(STATUS "no file of base, project, pg, cad, dwgforge or tools includes app/; base/ includes only base/; no engine layer below cad/api includes a layer above it")
