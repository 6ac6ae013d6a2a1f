# Proves that check_includes.cmake refuses an include past its layer: each case plants one include
# into a small fixture tree and runs the check on it. Run by CTest:
#   cmake -DCHECK=<source>/cmake/check_includes.cmake -DWORK_DIR=<scratch folder> -P check_includes_test.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT CHECK OR NOT WORK_DIR)
  message(FATAL_ERROR "usage: cmake -DCHECK=<check_includes.cmake> -DWORK_DIR=<dir> -P check_includes_test.cmake")
endif()

set(files db/store.h demo/domain/port.h demo/application/service.cpp demo/application/service.h
          demo/infrastructure/store.cpp demo/presentation/screen.cpp demo/demo_module.cpp
          other/infrastructure/client.h)

# "<file that includes>|<included header>|refused or allowed"
set(cases
    "demo/domain/port.h|demo/application/service.h|refused"
    "demo/domain/port.h|demo/infrastructure/store.h|refused"
    "demo/domain/port.h|demo/presentation/screen.h|refused"
    "demo/domain/port.h|db/store.h|refused"
    "demo/application/service.cpp|demo/infrastructure/store.h|refused"
    "demo/application/service.h|demo/presentation/screen.h|refused"
    "demo/presentation/screen.cpp|demo/infrastructure/store.h|refused"
    "demo/application/service.cpp|other/infrastructure/client.h|refused"
    "demo/application/service.cpp|demo/domain/port.h|allowed"
    "demo/application/service.cpp|db/store.h|allowed"
    "demo/presentation/screen.cpp|demo/application/service.h|allowed"
    "demo/infrastructure/store.cpp|demo/application/service.h|allowed"
    "demo/demo_module.cpp|demo/infrastructure/store.h|allowed")

set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 planted_in)
  list(GET parts 1 header)
  list(GET parts 2 expected)
  math(EXPR index "${index} + 1")
  set(root "${WORK_DIR}/case${index}")
  file(REMOVE_RECURSE "${root}")
  foreach(file IN LISTS files)
    file(WRITE "${root}/src/${file}" "#pragma once\n")
  endforeach()
  file(APPEND "${root}/src/${planted_in}" "#include \"${header}\"\n")
  list(JOIN files ";" listed)
  file(WRITE "${root}/layers.cmake"
       "set(TALLYRA_ORDER \"tallyra_db;tallyra_demo\")\n"
       "set(TALLYRA_FILES_tallyra_db \"db/store.h\")\n"
       "set(TALLYRA_UI_tallyra_db FALSE)\n"
       "set(TALLYRA_FILES_tallyra_demo \"${listed}\")\n"
       "set(TALLYRA_UI_tallyra_demo FALSE)\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DLAYERS=${root}/layers.cmake -DSOURCE_DIR=${root} -P "${CHECK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "src/${planted_in}" named_file)
  string(FIND "${output}" "\"${header}\"" named_header)
  if(expected STREQUAL "refused")
    if(result EQUAL 0 OR named_file EQUAL -1 OR named_header EQUAL -1)
      string(APPEND failures "  ${planted_in} including ${header} was not reported:\n${output}\n")
    endif()
  elseif(NOT result EQUAL 0)
    string(APPEND failures "  ${planted_in} including ${header} was refused:\n${output}\n")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")

if(failures)
  message(FATAL_ERROR "The include check missed planted cases:\n${failures}")
endif()
message(STATUS "The include check refuses every planted layer breach (${index} cases).")
