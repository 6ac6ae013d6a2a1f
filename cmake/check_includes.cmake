# Fails when a file of src/ includes a header of a library that comes after its own in the library
# order (a header-only upward use the link check cannot see), when a library without widgets
# includes a header of Qt Widgets or of another Qt module with widgets, or when a file reaches past
# its layer. Every C++ file below src/ is read, whichever target compiles it.
#
# Every include is read, in quotes or angle brackets, and its path is resolved the way the compiler
# finds it: a quoted one first beside the including file, then below src/ (the one include folder);
# "./" and "../" are folded away, so no spelling walks around a rule. A layer is the innermost of
# the folders domain/, application/, infrastructure/ and presentation/ at any depth
# (settings/backup/infrastructure/ is infrastructure), or one of the folders named below. A table
# definition (any schema/ folder) is storage, like db/; the platform's adapters are infrastructure.
#   domain          includes nothing of application, infrastructure, presentation, export, storage
#   application     nothing of infrastructure, presentation, export
#   infrastructure  nothing of presentation; export likewise
#   presentation    nothing of infrastructure or storage but the table watch (screen_storage_headers);
#                   export only from the screens that write report files (export_screens)
# Files outside the layer folders (an area's module, the app's composition root) wire them. A
# module's internals (<area>/<area>_module_internals.h: its stores, executor and HTTP clients) are
# for that wiring alone: only the composition root (src/app/providers.cpp), the module's own .cpp
# and the module .cpp files of the pairs named in internals_pairs may include them.
# Qt's thread pools are reached through the program's own pool alone: <QtConcurrent...> and
# <QThreadPool> (any spelling) are included by platform/work_pool.* only, so no blocking work lands
# on Qt's global pool, which its painting waits for.
# Known breaches that wait for code to move are listed in layer_known_breaches.cmake; an entry that
# no longer matches an include fails the check, so the list only shrinks.
# Run by CTest:
#   cmake -DLAYERS=<build>/tallyra_layers.cmake -DSOURCE_DIR=<source> [-DKNOWN_BREACHES=<file>]
#         -P cmake/check_includes.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT LAYERS OR NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DLAYERS=<file> -DSOURCE_DIR=<dir> [-DKNOWN_BREACHES=<file>] -P check_includes.cmake")
endif()
if(NOT KNOWN_BREACHES)
  set(KNOWN_BREACHES "${CMAKE_CURRENT_LIST_DIR}/layer_known_breaches.cmake")
endif()
include("${LAYERS}")
set(known_breaches "")
include("${KNOWN_BREACHES}")

# Folders that are a layer under a name of their own, "<folder below src/>|<layer>".
set(named_layers
    # The report file writers (PDF, CSV, XLSX): adapters that screens may call, see export_screens.
    "reports/export|export"
    # The SQLite store of the API log.
    "settings/api_log|infrastructure"
    # Audited decorators of the stores: they run the store's write and its audit record together.
    "audit/decorators|infrastructure")
# The platform's adapters over Qt and the system: a port of platform/ is what the layers may reach.
set(platform_adapters "platform/qt_http_client.h" "platform/keychain_secure_store.h"
                      "platform/in_memory_secure_store.h")
set(layer_folders domain application infrastructure presentation)
# The one door to Qt's thread pools.
set(work_pool_files "platform/work_pool.h" "platform/work_pool.cpp")

# What each layer may not include, by the layer of the included header ("storage" is db/).
set(forbidden_domain application infrastructure presentation export storage)
set(forbidden_application infrastructure presentation export)
set(forbidden_infrastructure presentation)
set(forbidden_export presentation)
set(forbidden_presentation infrastructure storage export)
# The screens that build a report exporter and write its file themselves: the report pages and the
# clients list's PDF and CSV. Prefixes of paths below src/.
set(export_screens "reports/presentation/" "client/presentation/clients_list_export.")
# Headers of db/ a screen may include: the table watch, which reloads a screen after a commit but
# runs no statement. Everything else of db/ a screen reaches through a service.
set(screen_storage_headers "db/sqlite/table_watch.h")

# The composition root: the one file of src/app that wires the modules with their internals.
set(composition_root "app/providers.cpp")
# The modules that wire another module's internals, "<area>|<area whose internals it includes>":
# the flows send through WhatsApp's client and stores, the reports read the ledger's store.
set(internals_pairs "flows|whatsapp" "reports|ledger")

# Whether `file` may include `header`, a module's internals (<area>/<area>_module_internals.h): the
# composition root, the area's own module .cpp and internals header, and a named pair's module .cpp.
function(may_see_internals file header out)
  string(REGEX MATCH "^[^/]+" owner "${header}")
  set(sees OFF)
  if(file STREQUAL composition_root)
    set(sees ON)
  elseif(file MATCHES "^([^/]+)/([^/]+)_module(_internals\\.h|\\.cpp)$")
    set(area "${CMAKE_MATCH_1}")
    set(named "${CMAKE_MATCH_2}")
    set(kind "${CMAKE_MATCH_3}")
    if(area STREQUAL named AND (area STREQUAL owner OR (kind STREQUAL ".cpp" AND "${area}|${owner}" IN_LIST internals_pairs)))
      set(sees ON)
    endif()
  endif()
  set(${out} ${sees} PARENT_SCOPE)
endfunction()

# The layer of a path below src/, or "" for a file outside the layer folders.
function(layer_of path out)
  foreach(named IN LISTS named_layers)
    string(REPLACE "|" ";" parts "${named}")
    list(GET parts 0 folder)
    list(GET parts 1 layer)
    string(FIND "${path}" "${folder}/" at)
    if(at EQUAL 0)
      set(${out} "${layer}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(path MATCHES "^db/" OR path MATCHES "^schema/" OR path MATCHES "/schema/")
    set(${out} "storage" PARENT_SCOPE)
    return()
  endif()
  if("${path}" IN_LIST platform_adapters)
    set(${out} "infrastructure" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "/" ";" components "${path}")
  list(POP_BACK components)
  set(found "")
  foreach(component IN LISTS components)
    if(component IN_LIST layer_folders)
      set(found "${component}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Whether `path` (below src/) starts with one of the prefixes in the list named `prefixes`.
function(starts_with_any path prefixes out)
  foreach(prefix IN LISTS ${prefixes})
    string(FIND "${path}" "${prefix}" at)
    if(at EQUAL 0)
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# Whether a file of layer `layer` (at `file`) may include `header` of layer `reached`.
function(layer_allows layer file reached header out)
  set(allowed ON)
  if(layer AND reached AND "${reached}" IN_LIST forbidden_${layer})
    set(allowed OFF)
    if(layer STREQUAL "presentation" AND reached STREQUAL "export")
      starts_with_any("${file}" export_screens allowed)
    elseif(layer STREQUAL "presentation" AND reached STREQUAL "storage" AND "${header}" IN_LIST screen_storage_headers)
      set(allowed ON)
    endif()
  endif()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# The paths below src/ that an include may name: quoted, beside the including file first, then
# below src/; angle brackets, below src/ only. An existing file wins. Without one (nothing compiles
# then, unless it is a header from outside src/) the rules still hold every candidate that names
# src/: a path written relative ("./", "../") or one whose first folder is one of src/'s.
function(resolve_include file delimiter text out)
  set(candidates "")
  if(delimiter STREQUAL "\"")
    get_filename_component(folder "${file}" DIRECTORY)
    if(folder)
      list(APPEND candidates "beside|${folder}/${text}")
    else()
      list(APPEND candidates "beside|${text}")
    endif()
  endif()
  list(APPEND candidates "src|${text}")
  set(inside "")
  foreach(candidate IN LISTS candidates)
    string(REGEX REPLACE "^([a-z]+)\\|(.*)$" "\\1;\\2" parts "${candidate}")
    list(GET parts 0 base)
    list(GET parts 1 path)
    cmake_path(SET normal NORMALIZE "${path}")
    if(normal MATCHES "^\\.\\./" OR normal MATCHES "^/" OR normal STREQUAL "" OR normal STREQUAL "..")
      continue()
    endif()
    if(EXISTS "${SOURCE_DIR}/src/${normal}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/src/${normal}")
      set(${out} "${normal}" PARENT_SCOPE)
      return()
    endif()
    string(REGEX MATCH "^[^/]+" first "${normal}")
    if(base STREQUAL "beside")
      if(text MATCHES "^\\.\\.?/")
        list(APPEND inside "${normal}")
      endif()
    elseif(normal MATCHES "/" AND IS_DIRECTORY "${SOURCE_DIR}/src/${first}")
      list(APPEND inside "${normal}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES inside)
  set(${out} "${inside}" PARENT_SCOPE)
endfunction()

# Every file of src/ is read, whichever target compiles it (or none). Its library is the one whose
# folder holds it, the innermost such folder if several do; a file outside every library's folder
# (the program's main) belongs to the program, which comes after every library and has widgets.
foreach(target IN LISTS TALLYRA_ORDER)
  foreach(folder IN LISTS TALLYRA_DIRS_${target})
    set("library_of_${folder}" ${target})
  endforeach()
endforeach()
function(library_of path out)
  get_filename_component(folder "${path}" DIRECTORY)
  while(folder)
    if(DEFINED "library_of_${folder}")
      set(${out} "${library_of_${folder}}" PARENT_SCOPE)
      return()
    endif()
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()
foreach(header IN LISTS TALLYRA_WIDGET_HEADERS)
  set("widgets_${header}" ON)
endforeach()
foreach(header IN LISTS TALLYRA_WIDGET_FILES)
  set("widget_files_${header}" ON)
endforeach()
list(LENGTH TALLYRA_ORDER program_index)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*")
list(FILTER sources INCLUDE REGEX "\\.(h|hh|hpp|hxx|inl|ipp|tpp|c|cc|cpp|cxx)$")
list(SORT sources)
set(problems "")
set(excused "")
set(scanned 0)
foreach(file IN LISTS sources)
  math(EXPR scanned "${scanned} + 1")
  library_of("${file}" target)
  if(target)
    list(FIND TALLYRA_ORDER ${target} index)
    set(ui "${TALLYRA_UI_${target}}")
  else()
    set(target "the program")
    set(index ${program_index})
    set(ui ON)
  endif()
  layer_of("${file}" layer)
  file(STRINGS "${SOURCE_DIR}/src/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(delimiter "${CMAKE_MATCH_1}")
    set(written "${CMAKE_MATCH_2}")
    set(as_written "\"${written}\"")
    if(delimiter STREQUAL "<")
      set(as_written "<${written}>")
    endif()
    resolve_include("${file}" "${delimiter}" "${written}" headers)
    if(NOT headers)
      if((written MATCHES "(^|/)(QtConcurrent[A-Za-z]*|QThreadPool)(/|$)"
          OR written MATCHES "(^|/)q(tconcurrent[a-z_]*|threadpool)\\.h$")
         AND NOT file IN_LIST work_pool_files)
        string(APPEND problems "  src/${file} includes ${as_written}: blocking work runs on the program's own pool "
                               "(runOnWorkPool in platform/work_pool.h), never on Qt's global one\n")
      endif()
      # Not a file of src/: only the rules of the thread pools and of the widgets apply, the latter
      # to the class headers and to their lower-case file names (<qpushbutton.h>), bare or below a
      # widget module's folder however the path reaches it
      # (<x86_64-linux-gnu/qt6/QtWidgets/qpushbutton.h>).
      if(NOT ui)
        set(widget OFF)
        if(written MATCHES "(^|/)(Qt[A-Za-z]*Widgets|QtPrintSupport)/" OR DEFINED "widgets_${written}"
           OR DEFINED "widget_files_${written}")
          set(widget ON)
        endif()
        if(widget)
          string(APPEND problems "  src/${file} (${target}) includes the widget header ${as_written} "
                                 "but ${target} is not a UI library\n")
        endif()
      endif()
      continue()
    endif()
    foreach(header IN LISTS headers)
      set(shown "${as_written}")
      if(NOT header STREQUAL written)
        string(APPEND shown " (src/${header})")
      endif()
      layer_of("${header}" reached)
      layer_allows("${layer}" "${file}" "${reached}" "${header}" allowed)
      if(NOT allowed)
        if("${file}|${header}" IN_LIST known_breaches)
          list(APPEND excused "${file}|${header}")
        elseif(reached STREQUAL "export")
          string(APPEND problems "  src/${file} (${layer}) includes ${shown} of the report export layer, "
                                 "which only the screens that write report files may use\n")
        else()
          string(APPEND problems "  src/${file} (${layer}) includes ${shown} of the ${reached} layer: "
                                 "reach it through a port or a service the module wires\n")
        endif()
      endif()
      if(header MATCHES "^[^/]+/[^/]+_module_internals\\.h$")
        may_see_internals("${file}" "${header}" sees)
        if(NOT sees)
          string(APPEND problems "  src/${file} includes ${shown}, a module's internals, which only the "
                                 "composition root (src/${composition_root}), its own module's wiring and the modules "
                                 "paired with it in internals_pairs may include: take the service the module hands out\n")
        endif()
      endif()
      library_of("${header}" owner)
      set(headerIndex ${program_index})
      if(owner)
        list(FIND TALLYRA_ORDER ${owner} headerIndex)
      else()
        set(owner "the program")
      endif()
      if(headerIndex GREATER index)
        string(APPEND problems "  src/${file} (${target}) includes ${shown} of ${owner}, "
                               "which comes after it\n")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(breach IN LISTS known_breaches)
  if(NOT breach IN_LIST excused)
    string(REPLACE "|" " including " shown "${breach}")
    string(APPEND problems "  the known breach src/${shown} (${KNOWN_BREACHES}) no longer happens: "
                           "take it off the list\n")
  endif()
endforeach()

if(scanned EQUAL 0)
  message(FATAL_ERROR "No source file below ${SOURCE_DIR}/src: nothing was checked.")
endif()
if(problems)
  message(FATAL_ERROR "Includes against the library order (top CMakeLists.txt) or the layers:\n${problems}")
endif()
list(LENGTH known_breaches left)
message(STATUS "Includes follow the library order and the layers (${scanned} files; ${left} known breaches "
               "left in ${KNOWN_BREACHES}).")
