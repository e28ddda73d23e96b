# Fails when a file of a layer below the window program includes one of the
# window program's headers (app/...), when a file of base/, the floor of the
# suite, includes a header of any other area, or when a layer of the engine
# below the exports (platform, include, the drawing database, the display, the
# editor, the commands, the dialogs) includes a layer above it, or when modules
# of the engine include each other in a cycle. Run by ctest:
#   cmake -DROOT=<source root> -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)  # IN_LIST, cmake_path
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

# Inside the engine no two modules reach each other through includes, directly
# or round a loop. A module is a header and the source of the same name; an
# include "x" is found beside the including file, under cad/, or under
# cad/include/, as the compiler finds it. Modules that include nothing still
# standing are taken away until none is left; what stays reaches a cycle, and
# the message names the modules of it that reach themselves.
file(GLOB_RECURSE cad_files LIST_DIRECTORIES false RELATIVE ${ROOT}/cad
  ${ROOT}/cad/*.h ${ROOT}/cad/*.hpp ${ROOT}/cad/*.cpp ${ROOT}/cad/*.cc ${ROOT}/cad/*.c)
set(cad_modules "")
foreach(file ${cad_files})
  string(REGEX REPLACE "\\.[^./]*$" "" module "${file}")
  list(APPEND cad_modules "${module}")
  # Targets are kept in a variable of their own per module (slashes and dots made safe).
  string(MAKE_C_IDENTIFIER "${module}" key)
  get_filename_component(dir "${file}" DIRECTORY)
  file(STRINGS ${ROOT}/cad/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    set(target "")
    foreach(candidate "${dir}/${name}" "${name}" "include/${name}")
      cmake_path(NORMAL_PATH candidate)
      string(REGEX REPLACE "^/" "" candidate "${candidate}")
      if(NOT target AND candidate IN_LIST cad_files)
        set(target "${candidate}")
      endif()
    endforeach()
    if(target)
      string(REGEX REPLACE "\\.[^./]*$" "" target_module "${target}")
      if(NOT target_module STREQUAL module)
        list(APPEND reaches_${key} "${target_module}")
      endif()
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES cad_modules)
set(standing ${cad_modules})
set(changed TRUE)
while(changed)
  set(changed FALSE)
  set(next "")
  foreach(module ${standing})
    string(MAKE_C_IDENTIFIER "${module}" key)
    set(stays FALSE)
    foreach(target ${reaches_${key}})
      if(target IN_LIST standing)
        set(stays TRUE)
        break()
      endif()
    endforeach()
    if(stays)
      list(APPEND next "${module}")
    else()
      set(changed TRUE)
    endif()
  endforeach()
  set(standing ${next})
endwhile()
# Of what stays, the modules of a cycle: those that reach themselves.
set(in_cycle "")
foreach(module ${standing})
  string(MAKE_C_IDENTIFIER "${module}" key)
  set(seen "")
  set(queue ${reaches_${key}})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT current IN_LIST standing)
      continue()
    endif()
    if(current STREQUAL module)
      list(APPEND in_cycle "${module}")
      break()
    endif()
    list(APPEND seen "${current}")
    string(MAKE_C_IDENTIFIER "${current}" current_key)
    list(APPEND queue ${reaches_${current_key}})
  endwhile()
endforeach()
set(standing ${in_cycle})
if(standing)
  list(SORT standing)
  list(JOIN standing "\n  " text)
  list(APPEND problems "modules of cad/ include each other in a cycle:\n  ${text}")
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
message(STATUS "no file of base, project, pg, cad, dwgforge or tools includes app/; base/ includes only base/; no engine layer below cad/api includes a layer above it; no include cycle in cad/")
