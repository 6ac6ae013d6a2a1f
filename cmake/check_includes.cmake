# Fails when a file of src/ includes a header of a library that comes after its own in the library
# order (a header-only upward use the link check cannot see), when a library without widgets
# includes a header of Qt Widgets or of another Qt module with widgets, when a file reaches past
# its layer, or when it reaches into another area's infrastructure. Every file below src/ is read,
# whatever its name and whichever target compiles it; a link there is refused.
#
# A file is read as the preprocessor reads it: a leading byte order mark skipped, continued lines
# joined, comments dropped (they may sit between "#" and the directive, or before the "#" on its
# line), string and raw string literals skipped, "%:" taken for "#". #include, #include_next and
# #import all count; an include whose name is not written in quotes or angle brackets (one built by
# a macro) is refused, since nobody can tell what it reaches. Each name is resolved the way the
# compiler finds it: a quoted one first beside the including file, then below src/ (the one include
# folder of the program's); "./" and "../" are folded away, so no spelling walks around a rule. An
# include that names no file of src/ is refused when quoted (but a file's own moc output) or when
# its path is absolute or climbs with "..": a header of tests/ or bench/ is not the program's, and a
# system header is named from its include folder. A header outside the layer folders (a module's
# header, a header of the app) counts as everything it includes, through any number of such
# headers: a domain file that includes its module's header reaches what that header includes.
#
# A layer is the innermost of the folders domain/, application/, infrastructure/ and presentation/
# at any depth (settings/backup/infrastructure/ is infrastructure), or one of the folders named
# below. A table definition (any schema/ folder) is storage, like db/; the platform's adapters are
# infrastructure.
#   domain          includes nothing of application, infrastructure, presentation, export, storage
#   application     nothing of infrastructure, presentation, export
#   infrastructure  nothing of presentation; export likewise
#   presentation    nothing of infrastructure or storage but the table watch (screen_storage_headers);
#                   export only from the screens that write report files (export_screens)
# Files outside the layer folders (an area's module, the app) wire them, but only with their own
# area's parts. Another area's infrastructure (its stores, HTTP clients, file writers) and any
# module's internals (<area>/<area>_module_internals.h) are for the composition root alone
# (src/app/providers.cpp) and for the module .cpp files of the pairs named in internals_pairs; a
# module's own .cpp and internals header may include its own internals, and a module's .cpp may
# default a port to one of the platform's adapters.
# <QtConcurrent...> and <QThreadPool> are included by platform/work_pool.* only. That no blocking
# work lands on Qt's global pool (its painting waits for it) is a rule about what runs, whatever the
# code spells: the test programs hold it (tests/support/qt_pool_watch.h).
# With the build's dependency lists (BUILD_DIR, or DEPS for a listing in Ninja's "-t deps" form,
# its relative paths taken from DEPS_BASE), every header each object of src/ was compiled from is
# judged too: a header the compiler opened that the source's includes, as read, do not reach (one
# brought in by a header generated into the build or named by a macro) counts as included by the
# source itself.
# Known breaches that wait for code to move are listed in layer_known_breaches.cmake; an entry that
# no longer matches an include fails the check, so the list only shrinks.
# Run by CTest:
#   cmake -DLAYERS=<build>/tallyra_layers.cmake -DSOURCE_DIR=<source> [-DBUILD_DIR=<build> -DNINJA=<ninja>]
#         [-DKNOWN_BREACHES=<file>] -P cmake/check_includes.cmake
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
string(CONCAT pool_advice "blocking work runs on the program's own pool (runOnWorkPool in platform/work_pool.h), never on "
              "Qt's global one\n")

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
# The modules that wire another module's internals and infrastructure, "<area>|<area whose parts
# it includes>": the flows send through WhatsApp's client and stores, the reports read the
# ledger's store.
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

# The area of a path below src/: its first folder ("" for a file directly below src/, the program's).
function(area_of path out)
  set(area "")
  if(path MATCHES "^([^/]+)/")
    set(area "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${area}" PARENT_SCOPE)
endfunction()

# Whether `file` may include `header`, of another area's infrastructure: the composition root and
# a named pair's module .cpp only. The platform's adapters are no area's: a module's .cpp may
# default one of its ports to one (an HTTP client when the composition root passes none).
function(may_reach_infrastructure file header out)
  area_of("${header}" owner)
  set(sees OFF)
  if(file STREQUAL composition_root)
    set(sees ON)
  elseif(file MATCHES "^([^/]+)/([^/]+)_module\\.cpp$")
    if(CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2
       AND (owner STREQUAL "platform" OR "${CMAKE_MATCH_1}|${owner}" IN_LIST internals_pairs))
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

# The file of src/ an include names, found as the compiler finds it: quoted, beside the including
# file first, then below src/; angle brackets, below src/ only. "" when it names none.
function(resolve_include file delimiter text out)
  set(candidates "${text}")
  get_filename_component(folder "${file}" DIRECTORY)
  if(delimiter STREQUAL "\"" AND folder)
    set(candidates "${folder}/${text}" "${text}")
  endif()
  foreach(path IN LISTS candidates)
    set(normal "${path}")
    if(path MATCHES "(^|/)\\.\\.?(/|$)|//")
      cmake_path(SET normal NORMALIZE "${path}")
    endif()
    if(DEFINED "in_src_${normal}")
      set(${out} "${normal}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Reading a file as the preprocessor does. While a file is read, a backslash and the characters a
# CMake list treats specially stand for themselves as control characters nobody writes in code.
string(ASCII 6 backslash_mark)
string(ASCII 3 semicolon_mark)
string(ASCII 4 open_bracket_mark)
string(ASCII 5 close_bracket_mark)
string(ASCII 11 vertical_tab)
string(ASCII 12 form_feed)
set(blank " \t${vertical_tab}${form_feed}")
string(ASCII 239 187 191 byte_order_mark)
set(lex_string "\"[^\"${backslash_mark}\n]*(${backslash_mark}.[^\"${backslash_mark}\n]*)*\"")
set(lex_char "'[^'${backslash_mark}\n]*(${backslash_mark}.[^'${backslash_mark}\n]*)*'")
# A number may hold a digit separator (1'000), which starts no character literal.
set(lex_number "[0-9]([eEpP][-+]|[A-Za-z0-9_.]|'[A-Za-z0-9_])*")
set(lex_comment "/\\*[^*]*\\*+([^*/][^*]*\\*+)*/|/\\*.*|//[^\n]*")
set(lex_raw_opening "(u8|[uUL])?R\"[^()${backslash_mark}${blank}\n\"]*\\(")
# Everything but a comment, in pieces that each end before one may start: literals, names,
# numbers, runs of other characters, a slash that opens no comment, a quote left open.
set(lex_piece "${lex_string}|${lex_char}|[A-Za-z_][A-Za-z0-9_]*[^A-Za-z0-9_\"'/]*|${lex_number}[^A-Za-z0-9_\"'/]*|[^A-Za-z0-9_\"'/]+|/${lex_string}|/${lex_char}|/[^*/]|/$|'|\"")

# `text` (marked) without its comments. A comment may hide a directive, or sit between the "#", the
# directive and its name, or before the "#": like the preprocessor, the lines a comment spans join.
function(drop_comments text out)
  string(FIND "${text}" "/*" block)
  set(raw OFF)
  if(text MATCHES "R\"[^()${backslash_mark}${blank}\n\"]*\\(")
    set(raw ON)
  endif()
  if(block EQUAL -1 AND NOT raw)
    # Without a block comment or a raw string nothing spans lines: a line comment ends its line,
    # where no directive can start, and a directive's own is left after its name.
    set(${out} "\n${text}" PARENT_SCOPE)
    return()
  endif()
  if(NOT raw)
    # Each match is one piece and the comments right after it, which the piece replaces.
    string(REGEX REPLACE "(${lex_piece})(${lex_comment})*" "\\1" text "\n${text}")
    set(${out} "${text}" PARENT_SCOPE)
    return()
  endif()
  # A raw string holds anything up to its own ")delimiter\"", which no expression can find: read
  # piece by piece up to the first raw string that opens outside a comment or another literal,
  # skip to its end and go on from there.
  set(result "\n")
  while(NOT "${text}" STREQUAL "")
    string(REGEX MATCHALL "${lex_raw_opening}|${lex_comment}|${lex_piece}" pieces "${text}")
    set(read "")
    set(rest "")
    foreach(piece IN LISTS pieces)
      string(APPEND read "${piece}")
      if(piece MATCHES "^/[*/]")
        continue()
      endif()
      if(piece MATCHES "^(u8|[uUL])?R\"(.*)\\($")
        set(closing ")${CMAKE_MATCH_2}\"")
        string(LENGTH "${closing}" closing_size)
        string(LENGTH "${read}" offset)
        string(SUBSTRING "${text}" ${offset} -1 rest)
        string(FIND "${rest}" "${closing}" at)
        if(at EQUAL -1)
          set(rest "")
        else()
          math(EXPR at "${at} + ${closing_size}")
          string(SUBSTRING "${rest}" ${at} -1 rest)
        endif()
        string(APPEND result "\"\"")
        break()
      endif()
      string(APPEND result "${piece}")
    endforeach()
    set(text "${rest}")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The includes of a file (#include, #include_next, #import), each as written: "<name>", "\"name\"",
# or "?<the directive>" for one whose name is not written out (a macro's).
function(include_directives path out)
  file(READ "${path}" text)
  # A byte order mark opens the file for the compiler, not a line.
  if(text MATCHES "^${byte_order_mark}")
    string(SUBSTRING "${text}" 3 -1 text)
  endif()
  string(REPLACE "\r" "" text "${text}")
  # A backslash at a line's end joins the next line, blanks after it allowed (as GCC does).
  string(REGEX REPLACE "\\\\[${blank}]*\n" "" text "${text}")
  string(REPLACE "\\" "${backslash_mark}" text "${text}")
  string(REPLACE ";" "${semicolon_mark}" text "${text}")
  string(REPLACE "[" "${open_bracket_mark}" text "${text}")
  string(REPLACE "]" "${close_bracket_mark}" text "${text}")
  drop_comments("${text}" text)
  string(REGEX MATCHALL "\n[${blank}]*(#|%:)[^\n]*" lines "${text}")
  set(found "")
  set(directive "^\n[${blank}]*(#|%:)[${blank}]*(include_next|include|import)")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "${directive}([^A-Za-z0-9_]|$)")
      continue()
    endif()
    if(line MATCHES "${directive}[${blank}]*(\"[^\"]*\"|<[^>]*>)")
      set(name "${CMAKE_MATCH_3}")
    else()
      string(REGEX REPLACE "^\n[${blank}]*" "?" name "${line}")
    endif()
    string(REPLACE "${backslash_mark}" "\\" name "${name}")
    list(APPEND found "${name}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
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

# What `file` (of layer `layer`, in area `area`) reaching `reached` breaks, shown as `shown`: a layer,
# a module's internals, another area's infrastructure. A listed known breach is let through.
function(judge file layer area reached shown)
  if("${file}|${reached}" IN_LIST known_breaches)
    set(excused ${excused} "${file}|${reached}" PARENT_SCOPE)
    return()
  endif()
  set(found "")
  set(reached_layer "${layer_${reached}}")
  set(allowed ON)
  if(reached_layer AND layer AND reached_layer IN_LIST forbidden_${layer})
    layer_allows("${layer}" "${file}" "${reached_layer}" "${reached}" allowed)
  endif()
  if(NOT allowed)
    if(reached_layer STREQUAL "export")
      string(APPEND found "  src/${file} (${layer}) includes ${shown} of the report export layer, "
                          "which only the screens that write report files may use\n")
    else()
      string(APPEND found "  src/${file} (${layer}) includes ${shown} of the ${reached_layer} layer: "
                          "reach it through a port or a service the module wires\n")
    endif()
  endif()
  if(reached MATCHES "^[^/]+/[^/]+_module_internals\\.h$")
    may_see_internals("${file}" "${reached}" sees)
    if(NOT sees)
      string(APPEND found "  src/${file} includes ${shown}, a module's internals, which only the composition root "
                          "(src/${composition_root}), its own module's wiring and the modules paired with it in "
                          "internals_pairs may include: take the service the module hands out\n")
    endif()
  endif()
  string(REGEX MATCH "^[^/]*" owner "${reached}")
  if(reached_layer STREQUAL "infrastructure" AND NOT owner STREQUAL area)
    may_reach_infrastructure("${file}" "${reached}" sees)
    if(NOT sees AND owner STREQUAL "platform")
      string(APPEND found "  src/${file} includes ${shown}, a platform adapter, which only the composition root "
                          "(src/${composition_root}) and a module's wiring may build: take the port\n")
    elseif(NOT sees)
      string(APPEND found "  src/${file} includes ${shown}, of the ${owner} area's infrastructure, which only the "
                          "composition root (src/${composition_root}) and the modules paired with ${owner} in "
                          "internals_pairs may include: take a service the ${owner} module hands out, or have "
                          "the composition root pass one in\n")
    endif()
  endif()
  if(found)
    set(problems "${problems}${found}" PARENT_SCOPE)
  endif()
endfunction()

# `file` of `target` (at `index` in the build order) reaching `header`, shown as `shown`: a header of
# a library that comes after `target` is one it cannot link.
function(judge_order file target index header shown)
  if(NOT DEFINED "library_of_file_${header}")
    library_of("${header}" found)
    set("library_of_file_${header}" "${found}" PARENT_SCOPE)
  else()
    set(found "${library_of_file_${header}}")
  endif()
  set(owner "${found}")
  set(headerIndex ${program_index})
  if(owner)
    list(FIND TALLYRA_ORDER ${owner} headerIndex)
  else()
    set(owner "the program")
  endif()
  if(headerIndex GREATER index)
    set(problems "${problems}  src/${file} (${target}) includes ${shown} of ${owner}, which comes after it\n"
        PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*")
list(SORT sources)
set(problems "")
set(excused "")
# Every file is read, whatever its name: a header may have any. A link (to a file or a folder) would
# put a file from elsewhere, a test's header say, among the program's under a name of src/.
foreach(file IN LISTS sources)
  if(IS_SYMLINK "${SOURCE_DIR}/src/${file}")
    string(APPEND problems "  src/${file} is a link: keep the program's own files in src/ itself\n")
    list(REMOVE_ITEM sources "${file}")
  else()
    set("in_src_${file}" ON)
  endif()
endforeach()
list(LENGTH sources scanned)

# First every file's includes and the headers of src/ each may name.
foreach(file IN LISTS sources)
  layer_of("${file}" "layer_${file}")
  include_directives("${SOURCE_DIR}/src/${file}" "includes_of_${file}")
  set(all "")
  set(index 0)
  foreach(written IN LISTS "includes_of_${file}")
    math(EXPR index "${index} + 1")
    set(headers "")
    if(written MATCHES "^([<\"])(.*)[>\"]$")
      resolve_include("${file}" "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" headers)
    endif()
    set("headers_of_${file}_${index}" "${headers}")
    list(APPEND all ${headers})
  endforeach()
  list(REMOVE_DUPLICATES all)
  set("headers_of_${file}" "${all}")
endforeach()

# What a header outside the layer folders brings with it: every header it includes, and through
# any of those that is outside the layer folders too, theirs.
function(reach_of header out)
  set(queue ${headers_of_${header}})
  set(reach "")
  while(NOT "${queue}" STREQUAL "")
    list(POP_FRONT queue next)
    if(next IN_LIST reach)
      continue()
    endif()
    list(APPEND reach "${next}")
    if("${layer_${next}}" STREQUAL "")
      list(APPEND queue ${headers_of_${next}})
    endif()
  endwhile()
  set(${out} "${reach}" PARENT_SCOPE)
endfunction()

foreach(file IN LISTS sources)
  library_of("${file}" target)
  if(target)
    list(FIND TALLYRA_ORDER ${target} index)
    set(ui "${TALLYRA_UI_${target}}")
  else()
    set(target "the program")
    set(index ${program_index})
    set(ui ON)
  endif()
  set(layer "${layer_${file}}")
  area_of("${file}" area)
  set(judged "")
  get_filename_component(own_name "${file}" NAME_WLE)
  set(position 0)
  foreach(written IN LISTS "includes_of_${file}")
    math(EXPR position "${position} + 1")
    if(written MATCHES "^\\?(.*)$")
      string(APPEND problems "  src/${file} has \"${CMAKE_MATCH_1}\", an include whose name is not written out: "
                             "name the header in quotes or angle brackets, so that the check can follow it\n")
      continue()
    endif()
    set(as_written "${written}")
    string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" text "${written}")
    set(headers "${headers_of_${file}_${position}}")
    if(NOT headers)
      # Not a file of src/: in quotes only the file's own moc output (in the build), in angle
      # brackets a system header named from its include folder. Then only the rules of the thread
      # pools and of the widgets apply, the latter to the class headers and to their lower-case file
      # names (<qpushbutton.h>), bare or below a widget module's folder however the path reaches it
      # (<x86_64-linux-gnu/qt6/QtWidgets/qpushbutton.h>).
      if((written MATCHES "^\"" AND NOT text STREQUAL "${own_name}.moc") OR text MATCHES "^/|(^|/)\\.\\.(/|$)")
        string(APPEND problems "  src/${file} includes ${as_written}, which is no file of src/: the program includes "
                               "its own headers (never one of tests/ or bench/) and, in angle brackets, the "
                               "system's and libraries' by their names\n")
      endif()
      if((text MATCHES "(^|/)(QtConcurrent[A-Za-z]*|QThreadPool)(/|$)"
          OR text MATCHES "(^|/)q(tconcurrent[a-z_]*|threadpool)\\.h$")
         AND NOT file IN_LIST work_pool_files)
        string(APPEND problems "  src/${file} includes ${as_written}: ${pool_advice}")
      endif()
      if(NOT ui)
        set(widget OFF)
        if(text MATCHES "(^|/)(Qt[A-Za-z]*Widgets|QtPrintSupport)/" OR DEFINED "widgets_${text}"
           OR DEFINED "widget_files_${text}")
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
      if(NOT header STREQUAL text)
        string(APPEND shown " (src/${header})")
      endif()
      if(NOT header IN_LIST judged)
        list(APPEND judged "${header}")
        judge("${file}" "${layer}" "${area}" "${header}" "${shown}")
      endif()
      # A header outside the layer folders counts as what it includes.
      if("${layer_${header}}" STREQUAL "")
        if(NOT DEFINED "reach_of_${header}")
          reach_of("${header}" "reach_of_${header}")
        endif()
        foreach(reached IN LISTS "reach_of_${header}")
          if(NOT reached IN_LIST judged AND NOT reached STREQUAL file)
            list(APPEND judged "${reached}")
            judge("${file}" "${layer}" "${area}" "${reached}" "${shown} (through it src/${reached})")
          endif()
        endforeach()
      endif()
      judge_order("${file}" "${target}" "${index}" "${header}" "${shown}")
    endforeach()
  endforeach()
endforeach()

# What the compiler opened. Reading the text cannot see every way to a header: one generated into
# the build (a target's include folder, a file named like a moc output) or named by a macro brings
# in whatever it includes. The build's own dependency lists (what GCC wrote for each object, kept by
# Ninja) name every header each object of src/ was compiled from: a header of src/ the object
# opened that its source does not reach through the includes read above is judged as if the source
# included it itself, and so is a header of Qt Concurrent or of the widgets.
if(BUILD_DIR OR DEPS)
  if(DEPS)
    file(READ "${DEPS}" deps_text)
  else()
    if(NOT NINJA)
      find_program(NINJA ninja REQUIRED)
    endif()
    # Only the lines the check reads: an object, a file of the build or of src/, and the system
    # headers of the two rules.
    execute_process(COMMAND "${NINJA}" -C "${BUILD_DIR}" -t deps
                    COMMAND grep -E "^[^ ]|^    [^/]|^    ${SOURCE_DIR}/|/(QtConcurrent|Qt[A-Za-z]*Widgets|QtPrintSupport)/"
                    OUTPUT_VARIABLE deps_text RESULT_VARIABLE deps_result)
    if(NOT deps_result EQUAL 0)
      message(FATAL_ERROR "The build's dependency lists could not be read (ninja -C ${BUILD_DIR} -t deps): build first.")
    endif()
  endif()
  set(deps_base "${BUILD_DIR}")
  if(DEPS_BASE)
    set(deps_base "${DEPS_BASE}")
  endif()
  string(REPLACE ";" "${semicolon_mark}" deps_text "${deps_text}")
  string(REPLACE "\n" ";" deps_lines "${deps_text}")

  # Every header of src/ that `file` reaches through the includes it and they spell.
  function(text_reach file out)
    set(queue ${headers_of_${file}})
    set(reach "")
    while(NOT "${queue}" STREQUAL "")
      list(POP_FRONT queue next)
      if(DEFINED "reached_${next}")
        continue()
      endif()
      set("reached_${next}" ON)
      list(APPEND reach "${next}")
      list(APPEND queue ${headers_of_${next}})
    endwhile()
    set(${out} "${reach}" PARENT_SCOPE)
  endfunction()

  macro(judge_object)
    if(object_file)
      library_of("${object_file}" target)
      if(target)
        list(FIND TALLYRA_ORDER ${target} index)
        set(ui "${TALLYRA_UI_${target}}")
      else()
        set(target "the program")
        set(index ${program_index})
        set(ui ON)
      endif()
      set(layer "${layer_${object_file}}")
      area_of("${object_file}" area)
      text_reach("${object_file}" seen)
      foreach(opened IN LISTS object_opened)
        if(opened MATCHES "^src/(.*)$")
          set(header "${CMAKE_MATCH_1}")
          if(header STREQUAL object_file OR header IN_LIST seen OR NOT DEFINED "in_src_${header}")
            continue()
          endif()
          string(CONCAT shown "src/${header} (opened by the compiler through a header the check cannot read: one "
                        "generated into the build or named by a macro)")
          judge("${object_file}" "${layer}" "${area}" "${header}" "${shown}")
          judge_order("${object_file}" "${target}" "${index}" "${header}" "${shown}")
        elseif(opened MATCHES "/QtConcurrent/" AND NOT object_file IN_LIST work_pool_files)
          string(APPEND problems "  src/${object_file} was compiled with ${opened}: ${pool_advice}")
        elseif(opened MATCHES "/(Qt[A-Za-z]*Widgets|QtPrintSupport)/" AND NOT ui)
          string(APPEND problems "  src/${object_file} (${target}) was compiled with the widget header ${opened} "
                                 "but ${target} is not a UI library\n")
        endif()
      endforeach()
      math(EXPR objects_read "${objects_read} + 1")
    endif()
    set(object_file "")
    set(object_opened "")
    set(object_source_next OFF)
  endmacro()

  set(objects_read 0)
  set(object_file "")
  set(object_opened "")
  set(object_source_next OFF)
  foreach(line IN LISTS deps_lines)
    if(line MATCHES "^[^ ].*: #deps ")
      judge_object()
      set(object_source_next ON)
      continue()
    endif()
    if(NOT line MATCHES "^    (.+)$")
      continue()
    endif()
    set(path "${CMAKE_MATCH_1}")
    if(NOT IS_ABSOLUTE "${path}")
      set(path "${deps_base}/${path}")
    endif()
    cmake_path(SET path NORMALIZE "${path}")
    set(shown_path "${path}")
    string(FIND "${path}" "${SOURCE_DIR}/src/" at)
    if(at EQUAL 0)
      string(LENGTH "${SOURCE_DIR}/" skip)
      string(SUBSTRING "${path}" ${skip} -1 shown_path)
    endif()
    # The first file an object depends on is its source: an object of src/ is judged, the rest
    # (the tests', the benchmarks', the generated moc objects') are not the program's files.
    if(object_source_next)
      set(object_source_next OFF)
      if(shown_path MATCHES "^src/(.*)$")
        if(DEFINED "in_src_${CMAKE_MATCH_1}")
          set(object_file "${CMAKE_MATCH_1}")
        endif()
      endif()
      continue()
    endif()
    if(object_file)
      list(APPEND object_opened "${shown_path}")
    endif()
  endforeach()
  judge_object()
  if(objects_read EQUAL 0)
    message(FATAL_ERROR "The build's dependency lists name no object of src/: build the program first.")
  endif()
endif()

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
if(NOT objects_read)
  set(objects_read "no")
endif()
message(STATUS "Includes follow the library order and the layers (${scanned} files, ${objects_read} objects' headers "
               "from the build; ${left} known breaches left in ${KNOWN_BREACHES}).")
