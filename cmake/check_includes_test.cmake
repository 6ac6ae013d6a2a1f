# Proves that check_includes.cmake refuses an include past its layer, however it is written: each
# case plants one include into a small fixture tree and runs the check on it. Run by CTest:
#   cmake -DCHECK=<source>/cmake/check_includes.cmake -DWORK_DIR=<scratch folder> -P check_includes_test.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT CHECK OR NOT WORK_DIR)
  message(FATAL_ERROR "usage: cmake -DCHECK=<check_includes.cmake> -DWORK_DIR=<dir> -P check_includes_test.cmake")
endif()

set(files db/store.h db/sqlite/executor.h db/sqlite/table_watch.h
          demo/domain/port.h demo/application/service.cpp demo/application/service.h
          demo/infrastructure/store.cpp demo/infrastructure/store.h demo/presentation/screen.cpp
          demo/presentation/screen.h demo/demo_module.cpp
          other/infrastructure/client.h
          arca/application/service.cpp arca/infrastructure/agency.h
          settings/backup/application/backup_service.h settings/backup/infrastructure/sources.h
          settings/api_log/sqlite_log.h audit/decorators/audited_writes.h
          reports/export/csv_writing.cpp reports/export/csv_writing.h
          reports/presentation/pages/aging_page.cpp
          client/presentation/clients_list_export.cpp client/presentation/client_page.cpp
          client/schema/client_tables.h schema/tallyra_database.h
          platform/http_client.h platform/qt_http_client.h platform/keychain_secure_store.h
          demo/demo_module_internals.h other/other_module.cpp other/other_module.h app/providers.cpp
          app/router/route_pages.cpp
          # Built by no target of the fixture: the check reads every file of the tree.
          platform/qt_http_client.cpp app/providers.h main.cpp ledger/domain/entry.h
          ledger/presentation/entry_dialog.cpp
          documents/documents_module.cpp vault/vault_module.cpp vault/vault_module_internals.h
          flows/flows_module.cpp whatsapp/whatsapp_module.cpp whatsapp/whatsapp_module_internals.h
          reports/reports_module.cpp ledger/ledger_module_internals.h flows/flows_module_internals.h
          flows/application/service.cpp platform/work_pool.cpp)

# "<file that includes>|<the include as written>|refused or allowed"
set(cases
    "demo/domain/port.h|\"demo/application/service.h\"|refused"
    "demo/domain/port.h|\"demo/infrastructure/store.h\"|refused"
    "demo/domain/port.h|\"demo/presentation/screen.h\"|refused"
    "demo/domain/port.h|\"db/store.h\"|refused"
    "demo/application/service.cpp|\"demo/infrastructure/store.h\"|refused"
    "demo/application/service.h|\"demo/presentation/screen.h\"|refused"
    "demo/presentation/screen.cpp|\"demo/infrastructure/store.h\"|refused"
    "demo/application/service.cpp|\"other/infrastructure/client.h\"|refused"
    "demo/application/service.cpp|\"demo/domain/port.h\"|allowed"
    "demo/application/service.cpp|\"db/store.h\"|allowed"
    "demo/presentation/screen.cpp|\"demo/application/service.h\"|allowed"
    "demo/infrastructure/store.cpp|\"demo/application/service.h\"|allowed"
    "demo/demo_module.cpp|\"demo/infrastructure/store.h\"|allowed"
    # Angle brackets and relative paths resolve to the same header.
    "arca/application/service.cpp|<arca/infrastructure/agency.h>|refused"
    "arca/application/service.cpp|\"./arca/infrastructure/agency.h\"|refused"
    "arca/application/service.cpp|\"../infrastructure/agency.h\"|refused"
    "demo/presentation/screen.cpp|\"../../arca/infrastructure/agency.h\"|refused"
    "demo/presentation/screen.cpp|\"../presentation/../../arca/./infrastructure/agency.h\"|refused"
    "demo/domain/port.h|<db/sqlite/executor.h>|refused"
    "demo/infrastructure/store.cpp|\"store.h\"|allowed"
    "demo/presentation/screen.cpp|<memory>|allowed"
    # Layers nested in a feature folder, and the folders that are a layer by another name.
    "demo/presentation/screen.cpp|\"settings/backup/infrastructure/sources.h\"|refused"
    "settings/backup/application/backup_service.h|\"../infrastructure/sources.h\"|refused"
    "demo/presentation/screen.cpp|\"settings/api_log/sqlite_log.h\"|refused"
    "demo/presentation/screen.cpp|\"audit/decorators/audited_writes.h\"|refused"
    "demo/presentation/screen.cpp|\"db/sqlite/executor.h\"|refused"
    "demo/presentation/screen.cpp|\"db/store.h\"|refused"
    # The table watch is the one header of db/ a screen may include; nothing else may take it.
    "demo/presentation/screen.cpp|\"db/sqlite/table_watch.h\"|allowed"
    "demo/presentation/screen.h|<db/sqlite/table_watch.h>|allowed"
    "demo/presentation/screen.cpp|\"../../db/sqlite/table_watch.h\"|allowed"
    "demo/domain/port.h|\"db/sqlite/table_watch.h\"|refused"
    # The report exporters: the screens that write report files only.
    "demo/presentation/screen.cpp|\"reports/export/csv_writing.h\"|refused"
    "client/presentation/client_page.cpp|<reports/export/csv_writing.h>|refused"
    "demo/application/service.cpp|\"reports/export/csv_writing.h\"|refused"
    "demo/domain/port.h|\"reports/export/csv_writing.h\"|refused"
    "reports/export/csv_writing.cpp|\"demo/presentation/screen.h\"|refused"
    "reports/presentation/pages/aging_page.cpp|\"reports/export/csv_writing.h\"|allowed"
    "reports/presentation/pages/aging_page.cpp|\"../../export/csv_writing.h\"|allowed"
    "client/presentation/clients_list_export.cpp|<reports/export/csv_writing.h>|allowed"
    # A widget header in a library without widgets, in quotes too.
    "demo/domain/port.h|\"QLabel\"|refused"
    "demo/domain/port.h|<QtWidgets/QLabel>|refused"
    # ... and by the file names the compiler finds as well.
    "demo/domain/port.h|<QtWidgets/qpushbutton.h>|refused"
    "demo/domain/port.h|\"QtWidgets/qwidget.h\"|refused"
    "demo/domain/port.h|<qpushbutton.h>|refused"
    "demo/application/service.h|<QtCore/qstring.h>|allowed"
    # Table definitions are storage: the stores and the wiring use them, no screen or domain type.
    "demo/presentation/screen.cpp|\"client/schema/client_tables.h\"|refused"
    "demo/domain/port.h|<client/schema/client_tables.h>|refused"
    "demo/presentation/screen.h|\"schema/tallyra_database.h\"|refused"
    "demo/infrastructure/store.cpp|\"client/schema/client_tables.h\"|allowed"
    "demo/demo_module.cpp|\"schema/tallyra_database.h\"|allowed"
    # The platform's adapters are infrastructure; its ports are not.
    "demo/domain/port.h|\"platform/qt_http_client.h\"|refused"
    "demo/domain/port.h|<platform/keychain_secure_store.h>|refused"
    "demo/application/service.cpp|\"platform/qt_http_client.h\"|refused"
    "demo/presentation/screen.cpp|\"platform/keychain_secure_store.h\"|refused"
    "demo/domain/port.h|\"platform/http_client.h\"|allowed"
    "demo/demo_module.cpp|\"platform/qt_http_client.h\"|allowed"
    # A module's internals: the composition root, the module's own .cpp and the named pairs only.
    "demo/presentation/screen.cpp|\"demo/demo_module_internals.h\"|refused"
    "demo/presentation/screen.h|\"../demo_module_internals.h\"|refused"
    "demo/application/service.cpp|<demo/demo_module_internals.h>|refused"
    "other/infrastructure/client.h|\"demo/demo_module_internals.h\"|refused"
    "other/other_module.h|\"demo/demo_module_internals.h\"|refused"
    "settings/api_log/sqlite_log.h|\"demo/demo_module_internals.h\"|refused"
    "app/providers.cpp|\"demo/demo_module_internals.h\"|allowed"
    # ... not a screen's file of src/app, nor a module of an unnamed pair, nor a pair turned round.
    "app/router/route_pages.cpp|<demo/demo_module_internals.h>|refused"
    "flows/flows_module.cpp|\"ledger/ledger_module_internals.h\"|refused"
    "flows/flows_module_internals.h|\"whatsapp/whatsapp_module_internals.h\"|refused"
    "flows/application/service.cpp|\"whatsapp/whatsapp_module_internals.h\"|refused"
    "demo/demo_module.cpp|\"demo_module_internals.h\"|allowed"
    "vault/vault_module.cpp|<vault/vault_module_internals.h>|allowed"
    # ... and of another module, only the pairs named in the check, in their direction.
    "other/other_module.cpp|\"demo/demo_module_internals.h\"|refused"
    "documents/documents_module.cpp|\"vault/vault_module_internals.h\"|refused"
    "documents/documents_module.cpp|\"../vault/vault_module_internals.h\"|refused"
    "flows/flows_module.cpp|\"whatsapp/whatsapp_module_internals.h\"|allowed"
    "reports/reports_module.cpp|\"ledger/ledger_module_internals.h\"|allowed"
    "reports/reports_module.cpp|\"whatsapp/whatsapp_module_internals.h\"|refused"
    "whatsapp/whatsapp_module.cpp|\"flows/flows_module_internals.h\"|refused"
    "whatsapp/whatsapp_module_internals.h|\"vault/vault_module_internals.h\"|refused"
    # Every file is read, whether a target lists it or not: a file in an area's folder is that
    # area's (the innermost folder's), one outside every area's folder is the program's, above all.
    "platform/qt_http_client.cpp|\"app/providers.h\"|refused"
    "ledger/domain/entry.h|<app/providers.h>|refused"
    "main.cpp|\"app/providers.h\"|allowed"
    "app/providers.cpp|\"../main.cpp\"|refused"
    # A widget module refused by its folder, however the path reaches it: Qt Print Support and the
    # widgets of Qt Pdf and Qt Svg pull in Qt Widgets.
    "ledger/domain/entry.h|<QtPrintSupport/QPrintDialog>|refused"
    "ledger/domain/entry.h|<x86_64-linux-gnu/qt6/QtWidgets/qpushbutton.h>|refused"
    "ledger/domain/entry.h|</usr/include/x86_64-linux-gnu/qt6/QtWidgets/QPushButton>|refused"
    "ledger/domain/entry.h|\"../../../../usr/include/x86_64-linux-gnu/qt6/QtSvgWidgets/QSvgWidget\"|refused"
    "ledger/domain/entry.h|<QtPdfWidgets/QPdfView>|refused"
    "ledger/domain/entry.h|<QPdfView>|refused"
    "ledger/domain/entry.h|<qprintdialog.h>|refused"
    "ledger/domain/entry.h|<QtSvg/QSvgRenderer>|allowed"
    "ledger/presentation/entry_dialog.cpp|<QtPrintSupport/QPrintDialog>|allowed"
    "ledger/presentation/entry_dialog.cpp|<x86_64-linux-gnu/qt6/QtWidgets/qpushbutton.h>|allowed"
    "main.cpp|<QtWidgets/QApplication>|allowed"
    # Qt's thread pools through the program's own pool only.
    "demo/application/service.cpp|<QtConcurrent/QtConcurrentRun>|refused"
    "demo/infrastructure/store.cpp|<QtConcurrent>|refused"
    "demo/presentation/screen.cpp|<QThreadPool>|refused"
    "main.cpp|<QtCore/QThreadPool>|refused"
    "ledger/domain/entry.h|<qthreadpool.h>|refused"
    "app/providers.cpp|\"qtconcurrentrun.h\"|refused"
    "platform/work_pool.cpp|<QThreadPool>|allowed"
    "demo/application/service.cpp|<QFuture>|allowed")

# "<file that includes>|<the include as written>|<known breach listed>|refused or allowed"; "-" for
# no include: a listed breach lets that include through, and fails once it no longer happens.
set(known_cases
    "demo/presentation/screen.cpp|\"db/sqlite/executor.h\"|demo/presentation/screen.cpp|db/sqlite/executor.h|allowed"
    "demo/presentation/screen.cpp|\"../../db/sqlite/executor.h\"|demo/presentation/screen.cpp|db/sqlite/executor.h|allowed"
    "demo/presentation/screen.cpp|-|demo/presentation/screen.cpp|db/sqlite/executor.h|refused")

set(failures "")
set(index 0)

# Writes the fixture tree with `directive` planted in `planted_in` (none for "-") and runs the check.
function(run_case root planted_in directive known result_var output_var)
  file(REMOVE_RECURSE "${root}")
  foreach(file IN LISTS files)
    file(WRITE "${root}/src/${file}" "#pragma once\n")
  endforeach()
  if(NOT directive STREQUAL "-")
    file(APPEND "${root}/src/${planted_in}" "#include ${directive}\n")
  endif()
  file(WRITE "${root}/layers.cmake"
       "set(TALLYRA_ORDER \"tallyra_platform;tallyra_db;tallyra_demo;tallyra_ledger_ui;tallyra_app\")\n"
       "set(TALLYRA_DIRS_tallyra_platform platform)\n"
       "set(TALLYRA_UI_tallyra_platform FALSE)\n"
       "set(TALLYRA_DIRS_tallyra_db db)\n"
       "set(TALLYRA_UI_tallyra_db FALSE)\n"
       "set(TALLYRA_DIRS_tallyra_demo \"demo;other;arca;settings;audit;reports;client;schema;ledger;documents;"
       "vault;flows;whatsapp\")\n"
       "set(TALLYRA_UI_tallyra_demo FALSE)\n"
       "set(TALLYRA_DIRS_tallyra_ledger_ui ledger/presentation)\n"
       "set(TALLYRA_UI_tallyra_ledger_ui TRUE)\n"
       "set(TALLYRA_DIRS_tallyra_app app)\n"
       "set(TALLYRA_UI_tallyra_app TRUE)\n"
       "set(TALLYRA_WIDGET_HEADERS \"QLabel;QPushButton;QWidget;QPrintDialog;QPdfView\")\n"
       "set(TALLYRA_WIDGET_FILES \"qlabel.h;qpushbutton.h;qwidget.h;qprintdialog.h\")\n")
  file(WRITE "${root}/known.cmake" "set(known_breaches \"${known}\")\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DLAYERS=${root}/layers.cmake -DSOURCE_DIR=${root}
                          -DKNOWN_BREACHES=${root}/known.cmake -P "${CHECK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${result_var} "${result}" PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

foreach(case IN LISTS cases)
  if(NOT case MATCHES "^([^|]+)\\|([^|]+)\\|(refused|allowed)$")
    message(FATAL_ERROR "Malformed case: ${case}")
  endif()
  set(planted_in "${CMAKE_MATCH_1}")
  set(directive "${CMAKE_MATCH_2}")
  set(expected "${CMAKE_MATCH_3}")
  math(EXPR index "${index} + 1")
  run_case("${WORK_DIR}/case${index}" "${planted_in}" "${directive}" "" result output)
  string(FIND "${output}" "src/${planted_in} " named_file)
  string(FIND "${output}" "${directive}" named_header)
  if(expected STREQUAL "refused")
    if(result EQUAL 0 OR named_file EQUAL -1 OR named_header EQUAL -1)
      string(APPEND failures "  ${planted_in} including ${directive} was not reported:\n${output}\n")
    endif()
  elseif(NOT result EQUAL 0)
    string(APPEND failures "  ${planted_in} including ${directive} was refused:\n${output}\n")
  endif()
endforeach()

foreach(case IN LISTS known_cases)
  if(NOT case MATCHES "^([^|]+)\\|([^|]+)\\|([^|]+\\|[^|]+)\\|(refused|allowed)$")
    message(FATAL_ERROR "Malformed case: ${case}")
  endif()
  set(planted_in "${CMAKE_MATCH_1}")
  set(directive "${CMAKE_MATCH_2}")
  set(known "${CMAKE_MATCH_3}")
  set(expected "${CMAKE_MATCH_4}")
  math(EXPR index "${index} + 1")
  run_case("${WORK_DIR}/case${index}" "${planted_in}" "${directive}" "${known}" result output)
  string(FIND "${output}" "src/${planted_in}" named_file)
  if(expected STREQUAL "refused")
    if(result EQUAL 0 OR named_file EQUAL -1)
      string(APPEND failures "  ${planted_in} including ${directive}, ${known} listed, was not reported:\n${output}\n")
    endif()
  elseif(NOT result EQUAL 0)
    string(APPEND failures "  ${planted_in} including ${directive}, ${known} listed, was refused:\n${output}\n")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")

if(failures)
  message(FATAL_ERROR "The include check missed planted cases:\n${failures}")
endif()
message(STATUS "The include check refuses every planted layer breach (${index} cases).")
