# Fails when a file of src/ includes a header of a library that comes after its own in the library
# order (a header-only upward use the link check cannot see), when a library without widgets
# includes a Qt Widgets header, or when a file reaches past its layer: `domain` includes nothing of
# `application`, `infrastructure`, `presentation` or the storage library (db/), `application`
# nothing of `infrastructure` or `presentation`, `presentation` nothing of `infrastructure`. The
# files outside the four layer folders (an area's module, the app's composition root) wire them.
# Run by CTest:
#   cmake -DLAYERS=<build>/tallyra_layers.cmake -DSOURCE_DIR=<source> -P cmake/check_includes.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT LAYERS OR NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DLAYERS=<file> -DSOURCE_DIR=<dir> -P check_includes.cmake")
endif()
include("${LAYERS}")

# Owner of every file: the library whose sources list it.
foreach(target IN LISTS TALLYRA_ORDER)
  foreach(file IN LISTS TALLYRA_FILES_${target})
    set("owner_${file}" ${target})
  endforeach()
endforeach()
foreach(header IN LISTS TALLYRA_WIDGET_HEADERS)
  set("widgets_${header}" ON)
endforeach()

# What each layer may not include, by the layer folder of the included header.
set(forbidden_domain application infrastructure presentation)
set(forbidden_application infrastructure presentation)
set(forbidden_presentation infrastructure)
# Includes let past the layer rule, each "<file>|<header>|<reason>"; keep it empty where a port will do.
set(layer_exceptions "")

set(problems "")
set(scanned 0)
foreach(target IN LISTS TALLYRA_ORDER)
  list(FIND TALLYRA_ORDER ${target} index)
  foreach(file IN LISTS TALLYRA_FILES_${target})
    math(EXPR scanned "${scanned} + 1")
    set(layer "")
    if(file MATCHES "^[^/]+/(domain|application|infrastructure|presentation)/")
      set(layer "${CMAKE_MATCH_1}")
    endif()
    file(STRINGS "${SOURCE_DIR}/src/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      if(line MATCHES "include[ \t]*\"([^\"]+)\"")
        set(header "${CMAKE_MATCH_1}")
        if(layer)
          set(reached "")
          if(header MATCHES "^[^/]+/(domain|application|infrastructure|presentation)/")
            set(reached "${CMAKE_MATCH_1}")
          elseif(layer STREQUAL "domain" AND header MATCHES "^db/")
            set(reached "storage (db)")
          endif()
          if(reached STREQUAL "storage (db)" OR "${reached}" IN_LIST forbidden_${layer})
            set(excepted OFF)
            foreach(exception IN LISTS layer_exceptions)
              if(exception MATCHES "^([^|]+)\\|([^|]+)\\|" AND CMAKE_MATCH_1 STREQUAL file
                 AND CMAKE_MATCH_2 STREQUAL header)
                set(excepted ON)
              endif()
            endforeach()
            if(NOT excepted)
              string(APPEND problems "  src/${file} (${layer}) includes \"${header}\" of the ${reached} layer: "
                                     "reach it through a port the module wires\n")
            endif()
          endif()
        endif()
        set(owner "${owner_${header}}")
        if(owner)
          list(FIND TALLYRA_ORDER ${owner} headerIndex)
          if(headerIndex GREATER index)
            string(APPEND problems "  src/${file} (${target}) includes \"${header}\" of ${owner}, "
                                   "which comes after it\n")
          endif()
        endif()
      elseif(line MATCHES "include[ \t]*<(QtWidgets/)?([A-Za-z]+)>" AND NOT TALLYRA_UI_${target})
        if(DEFINED "widgets_${CMAKE_MATCH_2}")
          string(APPEND problems "  src/${file} (${target}) includes the widget header <${CMAKE_MATCH_2}> "
                                 "but ${target} is not a UI library\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(scanned EQUAL 0)
  message(FATAL_ERROR "No source file listed in ${LAYERS}: nothing was checked.")
endif()
if(problems)
  message(FATAL_ERROR "Includes against the library order (top CMakeLists.txt) or the layers:\n${problems}")
endif()
message(STATUS "Includes follow the library order and the layers (${scanned} files).")
