# Checks that every include in src points where its folder may look.
#   cmake -DSRC_DIR=<src> -DLAYERS=base,core,util,… -DUSES_core=base … -P check_layers.cmake
# The folders are src/base (the ground), src/core (the engine, its
# subfolders included) and src/app/<folder> for every other name. A file of
# folder F may include headers of F itself, of the folders listed in USES_F,
# the standard and outside libraries (<…> includes) and a table the build
# generates for it (a bare "name.inc"). Besides, a route module
# (api/*_routes.*) includes no other route module: only api/routes.cpp,
# which registers them, names them all.
# Fails with one line per forbidden include.
set(problems "")
string(REPLACE "," ";" LAYERS "${LAYERS}")
if(NOT LAYERS)
  message(FATAL_ERROR "No layers named")
endif()
foreach(layer IN LISTS LAYERS)
  string(REPLACE "," ";" USES_${layer} "${USES_${layer}}")
  if(layer STREQUAL "base" OR layer STREQUAL "core")
    set(dir ${SRC_DIR}/${layer})
  else()
    set(dir ${SRC_DIR}/app/${layer})
  endif()
  file(GLOB_RECURSE files ${dir}/*.hpp ${dir}/*.cpp ${dir}/*.h)
  set(allowed ${layer} ${USES_${layer}})
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    get_filename_component(name ${file} NAME_WE)
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      if(header MATCHES "^app/([^/]+)/")
        set(folder ${CMAKE_MATCH_1})
      elseif(header MATCHES "^(core|base)/")
        set(folder ${CMAKE_MATCH_1})
      elseif(header MATCHES "^[^/]+\\.inc$")
        continue()  # a table the build generates for this folder
      else()
        string(APPEND problems "${file}: includes \"${header}\", which names no folder\n")
        continue()
      endif()
      list(FIND allowed ${folder} at)
      if(at LESS 0)
        string(APPEND problems "${file}: ${layer}/ may not include \"${header}\"\n")
      elseif(layer STREQUAL "api" AND header MATCHES "^app/api/([^/]+)_routes\\.hpp$")
        if(NOT name STREQUAL "routes" AND NOT name STREQUAL "${CMAKE_MATCH_1}_routes")
          string(APPEND problems "${file}: a route module includes another (\"${header}\")\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(problems)
  message(NOTICE "${problems}")
  message(FATAL_ERROR "Includes across layers that the layering forbids (listed above)")
endif()
