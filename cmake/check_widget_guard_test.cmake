# Proves that a library without widgets cannot compile a header of a Qt module with widgets,
# however the include is written, while a UI library can: each case compiles one include with the
# include folders a library of each kind builds with (written at generation time, see the top
# CMakeLists.txt). Run by CTest:
#   cmake -DCOMPILER=<c++> -DFOLDERS=<widget_guard_folders.cmake> -DWORK_DIR=<scratch folder>
#         -P check_widget_guard_test.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT COMPILER OR NOT FOLDERS OR NOT WORK_DIR)
  message(FATAL_ERROR "usage: cmake -DCOMPILER=<c++> -DFOLDERS=<file> -DWORK_DIR=<dir> -P check_widget_guard_test.cmake")
endif()
# Sets without_widgets and with_widgets to the include folders of a library of each kind, and
# qt_dir to Qt's include folder.
include("${FOLDERS}")

# "<without|with>|<the include as written>|refused or compiled"
set(cases
    "without|<QtWidgets/QPushButton>|refused"
    "without|<QtPrintSupport/QPrintDialog>|refused"
    "without|<QtPdfWidgets/QPdfView>|refused"
    "without|<QtSvgWidgets/QSvgWidget>|refused"
    "without|<${qt_dir}/QtWidgets/qpushbutton.h>|refused"
    # What such a library does use still compiles, so a refusal above is the guard's.
    "without|<QtGui/QColor>|compiled"
    "without|<QtCore/QString>|compiled"
    "with|<QtWidgets/QPushButton>|compiled"
    "with|<QtPrintSupport/QPrintDialog>|compiled")
# Through the system's own include folder, which no target's flags can take away.
if(qt_dir MATCHES "^/usr/include/(.+)$")
  list(APPEND cases "without|<${CMAKE_MATCH_1}/QtWidgets/qpushbutton.h>|refused"
                    "with|<${CMAKE_MATCH_1}/QtWidgets/qpushbutton.h>|compiled")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  if(NOT case MATCHES "^(without|with)\\|([^|]+)\\|(refused|compiled)$")
    message(FATAL_ERROR "Malformed case: ${case}")
  endif()
  set(kind "${CMAKE_MATCH_1}")
  set(directive "${CMAKE_MATCH_2}")
  set(expected "${CMAKE_MATCH_3}")
  math(EXPR index "${index} + 1")
  set(folders ${${kind}_widgets})
  list(REMOVE_DUPLICATES folders)
  list(TRANSFORM folders PREPEND "-I")
  file(WRITE "${WORK_DIR}/case${index}.cpp" "#include ${directive}\n")
  # The guard is the preprocessor's: preprocessing alone shows whether the file would compile.
  execute_process(COMMAND "${COMPILER}" -std=c++20 -fPIC -E -Wfatal-errors ${folders} "${WORK_DIR}/case${index}.cpp"
                          -o "${WORK_DIR}/case${index}.ii"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "refused")
    if(result EQUAL 0 OR NOT output MATCHES "in a library without widgets")
      string(APPEND failures "  ${directive} in a library ${kind} widgets was not refused by the guard:\n${output}\n")
    endif()
  elseif(NOT result EQUAL 0)
    string(APPEND failures "  ${directive} in a library ${kind} widgets did not compile:\n${output}\n")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")

if(failures)
  message(FATAL_ERROR "The widget guard failed:\n${failures}")
endif()
message(STATUS "A library without widgets cannot compile a widget header (${index} cases).")
