# The library order. tallyra_layer() calls list the libraries lowest first; a library may link,
# and its files include, only libraries listed before it. tallyra_check_layers() enforces the
# links at configure time and writes what the include check (check_includes.cmake) needs.

function(tallyra_layer layer)
  get_property(order GLOBAL PROPERTY TALLYRA_LAYER_ORDER)
  foreach(name IN LISTS ARGN)
    list(APPEND order tallyra_${name})
    set_property(GLOBAL PROPERTY TALLYRA_LAYER_OF_tallyra_${name} "${layer}")
  endforeach()
  set_property(GLOBAL PROPERTY TALLYRA_LAYER_ORDER "${order}")
endfunction()

# Every target defined in `dir` and below it.
function(tallyra_targets_below dir out)
  get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tallyra_targets_below("${sub}" more)
    list(APPEND found ${more})
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(tallyra_layer_name target out)
  get_property(layer GLOBAL PROPERTY TALLYRA_LAYER_OF_${target})
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# Fails the configuration when a library of src/ is missing from the order, links a library that
# comes after it, or links Qt Widgets without being a UI library.
function(tallyra_check_layers)
  get_property(order GLOBAL PROPERTY TALLYRA_LAYER_ORDER)
  tallyra_targets_below("${PROJECT_SOURCE_DIR}/src" targets)
  set(data "# Written by tallyra_check_layers() for check_includes.cmake.\n")
  string(APPEND data "set(TALLYRA_ORDER \"${order}\")\n")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY" OR NOT target MATCHES "^tallyra_" OR target MATCHES "^tallyra_pch")
      continue()
    endif()
    list(FIND order ${target} index)
    if(index LESS 0)
      message(FATAL_ERROR "${target} has no place in the library order: add it to a tallyra_layer() "
                          "call in the top CMakeLists.txt.")
    endif()
    tallyra_layer_name(${target} layer)
    get_target_property(ui ${target} TALLYRA_UI)
    get_target_property(links ${target} LINK_LIBRARIES)
    foreach(dep IN LISTS links)
      if(NOT ui AND (dep MATCHES "^Qt6::[A-Za-z]*Widgets$" OR dep STREQUAL "Qt6::PrintSupport"))
        message(FATAL_ERROR "${target} (layer ${layer}) links ${dep} but is not a UI library: "
                            "move its widgets into a *_ui library.")
      endif()
      list(FIND order "${dep}" depIndex)
      if(depIndex GREATER_EQUAL index)
        tallyra_layer_name(${dep} depLayer)
        message(FATAL_ERROR "${target} (layer ${layer}) links ${dep} (layer ${depLayer}), which comes after "
                            "it in the library order of the top CMakeLists.txt.")
      endif()
    endforeach()
    # The folder the library's files sit in (an area's own, below src/): the include check reads
    # every file of src/ and gives it to the library of the innermost folder that holds it.
    get_target_property(dir ${target} TALLYRA_DIR)
    if(dir)
      file(RELATIVE_PATH dir "${PROJECT_SOURCE_DIR}/src" "${dir}")
      string(APPEND data "set(TALLYRA_DIRS_${target} \"${dir}\")\n")
    endif()
    string(APPEND data "set(TALLYRA_UI_${target} \"${ui}\")\n")
  endforeach()
  # The class headers of the Qt modules with widgets, which only UI libraries may include.
  tallyra_widget_modules(widgetModules)
  set(widgetHeaders "")
  set(widgetFiles "")
  foreach(module IN LISTS widgetModules)
    file(GLOB headers RELATIVE "${module}" "${module}/Q*")
    list(FILTER headers EXCLUDE REGEX "\\.h$")
    # And their files as the compiler also finds them (<qpushbutton.h>).
    file(GLOB files RELATIVE "${module}" "${module}/q*.h")
    list(APPEND widgetHeaders ${headers})
    list(APPEND widgetFiles ${files})
  endforeach()
  string(APPEND data "set(TALLYRA_WIDGET_HEADERS \"${widgetHeaders}\")\n")
  string(APPEND data "set(TALLYRA_WIDGET_FILES \"${widgetFiles}\")\n")
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/tallyra_layers.cmake" CONTENT "${data}" @ONLY)
endfunction()
