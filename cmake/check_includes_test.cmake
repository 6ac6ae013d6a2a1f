# Proves that check_includes.cmake refuses an include past its layer, into another area's
# infrastructure or out of src/, however it is written, a link in src/, and a header the compiler
# opened that the text does not show (from a listing in Ninja's form): each case plants an include
# (or a few) into a small fixture tree and runs the check on it;
# the last case plants breaches in a copy of the program's own files, which the check must name.
# Run by CTest, one group of cases per test (GROUP: layers, boundaries, reading or program; none
# runs them all):
#   cmake -DCHECK=<source>/cmake/check_includes.cmake -DWORK_DIR=<scratch folder>
#         -DLAYERS=<build>/tallyra_layers.cmake -DSOURCE_DIR=<source> [-DGROUP=<group>]
#         -P check_includes_test.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT CHECK OR NOT WORK_DIR OR NOT LAYERS OR NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DCHECK=<check_includes.cmake> -DWORK_DIR=<dir> -DLAYERS=<file> "
                      "-DSOURCE_DIR=<dir> -P check_includes_test.cmake")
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
          flows/application/service.cpp
          app/arca_screens.cpp app/settings_pages_factory.cpp app/remote_endpoints.h
          arca/arca_module.cpp arca/arca_module.h arca/infrastructure/sqlite_delegation_repository.h
          vault/infrastructure/sqlite_credential_repository.h documents/infrastructure/document_file_writer.h
          whatsapp/infrastructure/loopback_sign_up_session.h whatsapp/infrastructure/cloud_api_client.h
          demo/demo_module.h platform/work_pool.cpp)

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
    "demo/demo_module.cpp|\"platform/qt_http_client.h\"|allowed")

# The boundaries of areas and modules, planted the same way.
set(boundary_cases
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
    # Only src/ holds the program's headers: not tests/ nor bench/, reached by a path that leaves
    # src/ or through an include folder of theirs. In quotes, a file's own moc output is the one
    # header found elsewhere (in the build).
    "demo/domain/port.h|\"../../../tests/support/held_pool.h\"|refused"
    "main.cpp|\"../bench/bench_data.h\"|refused"
    "demo/application/service.cpp|<../tests/support/held_pool.h>|refused"
    "demo/application/service.cpp|\"support/held_pool.h\"|refused"
    "demo/presentation/screen.cpp|\"screen.moc\"|allowed"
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
    # Another area's infrastructure: the composition root and the named pairs' module .cpp only; a
    # module's own; the platform's adapters as a module's default.
    "app/arca_screens.cpp|\"arca/infrastructure/sqlite_delegation_repository.h\"|refused"
    "app/settings_pages_factory.cpp|\"whatsapp/infrastructure/loopback_sign_up_session.h\"|refused"
    "app/router/route_pages.cpp|\"settings/api_log/sqlite_log.h\"|refused"
    "main.cpp|<arca/infrastructure/sqlite_delegation_repository.h>|refused"
    "documents/documents_module.cpp|\"vault/infrastructure/sqlite_credential_repository.h\"|refused"
    "documents/documents_module.cpp|\"../vault/infrastructure/sqlite_credential_repository.h\"|refused"
    "arca/arca_module.cpp|\"documents/infrastructure/document_file_writer.h\"|refused"
    "reports/reports_module.cpp|\"documents/infrastructure/document_file_writer.h\"|refused"
    "arca/infrastructure/agency.h|\"vault/infrastructure/sqlite_credential_repository.h\"|refused"
    "audit/decorators/audited_writes.h|\"demo/infrastructure/store.h\"|refused"
    "flows/flows_module_internals.h|\"whatsapp/infrastructure/cloud_api_client.h\"|refused"
    "app/providers.cpp|\"arca/infrastructure/sqlite_delegation_repository.h\"|allowed"
    "app/providers.cpp|\"audit/decorators/audited_writes.h\"|allowed"
    "arca/arca_module.cpp|\"arca/infrastructure/sqlite_delegation_repository.h\"|allowed"
    "arca/arca_module.h|<arca/infrastructure/agency.h>|allowed"
    "flows/flows_module.cpp|\"whatsapp/infrastructure/cloud_api_client.h\"|allowed"
    "whatsapp/whatsapp_module.cpp|\"platform/qt_http_client.h\"|allowed"
    "app/router/route_pages.cpp|\"platform/qt_http_client.h\"|refused"
    "arca/infrastructure/agency.h|\"platform/qt_http_client.h\"|refused"
    # Qt's thread pools through the program's own pool only.
    "demo/application/service.cpp|<QtConcurrent/QtConcurrentRun>|refused"
    "demo/infrastructure/store.cpp|<QtConcurrent>|refused"
    "demo/presentation/screen.cpp|<QThreadPool>|refused"
    "main.cpp|<QtCore/QThreadPool>|refused"
    "ledger/domain/entry.h|<qthreadpool.h>|refused"
    "app/providers.cpp|\"qtconcurrentrun.h\"|refused"
    "platform/work_pool.cpp|<QThreadPool>|allowed"
    "demo/application/service.cpp|<QFuture>|allowed")

# An include is read as the preprocessor reads it. Each text is planted in a file of src/app, where
# only the rule on another area's infrastructure holds (no text holds a ";", which would split it
# into two): these include the header...
set(spelled_refused
    # ... on a continued line, however the line is broken.
    "#include \\\n\"other/infrastructure/client.h\"\n"
    "#\\\ninclude \"other/infrastructure/client.h\"\n"
    "#inc\\\nlude <other/infrastructure/client.h>\n"
    "#include \\   \n\"other/infrastructure/client.h\"\n"
    # ... by another directive that includes, and with blanks and comments where they may go.
    "#import \"other/infrastructure/client.h\"\n"
    "#include_next <other/infrastructure/client.h>\n"
    "  #   include\t\"other/infrastructure/client.h\"\n"
    "# /* a */ include /* b */ \"other/infrastructure/client.h\" // c\n"
    "/* a\n b */ #include \"other/infrastructure/client.h\"\n"
    "%:include \"other/infrastructure/client.h\"\n"
    # ... after literals that hold what would open a comment.
    "const char* s = \"/*\"\n#include \"other/infrastructure/client.h\"\n// */\n"
    "const char c = '\"' /* x */\n#include \"other/infrastructure/client.h\"\n"
    "call(1'000, \"'/*\")\n#include \"other/infrastructure/client.h\"\n"
    "const char* r = R\"x(a)\" /* )x\"\n#include \"other/infrastructure/client.h\"\n")
# ... and these do not: a comment, a raw string, a string continued over lines, a comment that the
# next line continues, a "#" that is not the first thing on its line once comments are gone.
set(spelled_allowed
    "// #include \"other/infrastructure/client.h\"\n"
    "/*\n#include \"other/infrastructure/client.h\"\n*/\n"
    "const char* s = R\"(\n#include \"other/infrastructure/client.h\"\n)\"\n"
    "const char* s = R\"x(\n)\"\n#include \"other/infrastructure/client.h\"\n)x\"\n"
    "int x /* a\n */ #include \"other/infrastructure/client.h\"\n"
    "const char* s = \"\\\n#include \\\"other/infrastructure/client.h\\\"\"\n"
    "// a comment \\\n#include \"other/infrastructure/client.h\"\n")

# A header outside the layer folders counts as what it includes. "<refused|allowed>|<file the
# refusal names>|<text it names>|<file>|<text planted in it>[|<file>|<text planted in it>...]"; a
# file the fixture lacks is made for its case.
string(ASCII 239 187 191 byte_order_mark)
set(reach_cases
    # A header is read whatever its name, and after a byte order mark.
    "refused|demo/domain/rules.inc|demo/infrastructure/store.h|demo/domain/rules.inc|#include \"demo/infrastructure/store.h\"\n|demo/domain/port.h|#include \"rules.inc\"\n"
    "refused|demo/domain/Rules|demo/infrastructure/store.h|demo/domain/Rules|#include \"demo/infrastructure/store.h\"\n|demo/domain/port.h|#include \"Rules\"\n"
    "refused|app/router/marked_page.cpp|other/infrastructure/client.h|app/router/marked_page.cpp|${byte_order_mark}#include \"other/infrastructure/client.h\"\n"
    # A domain file that reaches the store through its module's header.
    "refused|demo/domain/port.h|demo/infrastructure/store.h|demo/demo_module.h|#include \"demo/infrastructure/store.h\"\n|demo/domain/port.h|#include \"demo/demo_module.h\"\n"
    # A screen of the app through a module's header, or two headers of the app deep.
    "refused|app/arca_screens.cpp|arca/infrastructure/sqlite_delegation_repository.h|arca/arca_module.h|#include \"arca/infrastructure/sqlite_delegation_repository.h\"\n|app/arca_screens.cpp|#include <arca/arca_module.h>\n"
    "refused|app/router/route_pages.cpp|arca/infrastructure/agency.h|app/remote_endpoints.h|#include \"arca/infrastructure/agency.h\"\n|app/providers.h|#include \"remote_endpoints.h\"\n|app/router/route_pages.cpp|#include \"app/providers.h\"\n"
    "refused|demo/presentation/screen.cpp|demo/demo_module_internals.h|demo/demo_module.h|#include \"demo_module_internals.h\"\n|demo/presentation/screen.cpp|#include \"demo/demo_module.h\"\n"
    # The composition root and the module itself may; headers that include each other end.
    "allowed|-|-|arca/arca_module.h|#include \"arca/infrastructure/sqlite_delegation_repository.h\"\n|app/providers.cpp|#include \"arca/arca_module.h\"\n|arca/arca_module.cpp|#include \"arca_module.h\"\n"
    "allowed|-|-|app/providers.h|#include \"app/remote_endpoints.h\"\n|app/remote_endpoints.h|#include \"app/providers.h\"\n|app/router/route_pages.cpp|#include \"app/providers.h\"\n"
    # A header of a layer answers for its own includes: a service's header may name the store's
    # connection, and a screen may include the service's header.
    "allowed|-|-|demo/application/service.h|#include \"db/store.h\"\n|demo/presentation/screen.cpp|#include \"demo/application/service.h\"\n")

# What the compiler opened counts, not only what the text spells. "<refused|allowed>|<object's source>|
# <text the refusal names>|<what else the compiler opened, "," between>|<text planted in the source>"; paths
# as Ninja lists them, relative to the build folder.
set(opened_cases
    # A store through a header generated into a target's include folder, named in angle brackets,
    # as a file's own moc output or as an inline file: the text reads no file of src/.
    "refused|demo/presentation/screen.cpp|demo/infrastructure/store.h|demo_autogen/include/demo_stores.h,../src/demo/infrastructure/store.h|#include <demo_stores.h>\n"
    "refused|demo/presentation/screen.cpp|demo/infrastructure/store.h|demo_autogen/include/screen.moc,../src/demo/infrastructure/store.h|#include \"screen.moc\"\n"
    "refused|demo/application/service.cpp|other/infrastructure/client.h|demo_autogen/include/service.inl,../src/other/infrastructure/client.h|#include <service.inl>\n"
    # Qt Concurrent, and a widget in a library without widgets, whatever header brought them.
    "refused|demo/application/service.cpp|QtConcurrent/qtconcurrentrun.h|/usr/include/x86_64-linux-gnu/qt6/QtConcurrent/qtconcurrentrun.h|#include <QFuture>\n"
    "refused|demo/application/service.cpp|QtWidgets/qlabel.h|/usr/include/x86_64-linux-gnu/qt6/QtWidgets/qlabel.h|#include <QtGui>\n"
    "refused|demo/application/service.cpp|QtSvgWidgets/qsvgwidget.h|/usr/include/x86_64-linux-gnu/qt6/QtSvgWidgets/qsvgwidget.h|#include <QtSvg>\n"
    # What the text reaches is judged as the text says: a screen may include a service whose header
    # names the store's connection; the work pool is the door to Qt Concurrent.
    "allowed|demo/presentation/screen.cpp|-|../src/demo/application/service.h,../src/db/store.h|#include \"demo/application/service.h\"\n"
    "allowed|platform/work_pool.cpp|-|/usr/include/x86_64-linux-gnu/qt6/QtConcurrent/qtconcurrentrun.h|#include <QtConcurrent>\n")

# "<file that includes>|<the include as written>|<known breach listed>|refused or allowed"; "-" for
# no include: a listed breach lets that include through, and fails once it no longer happens.
set(known_cases
    "demo/presentation/screen.cpp|\"db/sqlite/executor.h\"|demo/presentation/screen.cpp|db/sqlite/executor.h|allowed"
    "demo/presentation/screen.cpp|\"../../db/sqlite/executor.h\"|demo/presentation/screen.cpp|db/sqlite/executor.h|allowed"
    "demo/presentation/screen.cpp|-|demo/presentation/screen.cpp|db/sqlite/executor.h|refused")

set(failures "")
set(index 0)

# The fixture tree, written once; each case plants its text and the tree is put back after it.
set(tree "${WORK_DIR}/tree")
file(REMOVE_RECURSE "${WORK_DIR}")
foreach(file IN LISTS files)
  file(WRITE "${tree}/src/${file}" "#pragma once\n")
endforeach()
# Headers of the tests and the benchmarks, beside src/ as in the program's tree.
file(WRITE "${tree}/tests/support/held_pool.h" "#pragma once\n")
file(WRITE "${tree}/bench/bench_data.h" "#pragma once\n")
file(WRITE "${tree}/layers.cmake"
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

# Runs the check on the fixture tree with each of `plants` ("<file>|<text>") appended to its file
# and `known` listed as known breaches.
function(run_case plants known result_var output_var)
  set(planted "")
  foreach(plant IN LISTS plants)
    string(FIND "${plant}" "|" bar)
    string(SUBSTRING "${plant}" 0 ${bar} planted_in)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${plant}" ${bar} -1 text)
    file(APPEND "${tree}/src/${planted_in}" "${text}")
    list(APPEND planted "${planted_in}")
  endforeach()
  file(WRITE "${tree}/known.cmake" "set(known_breaches \"${known}\")\n")
  # What the compiler opened for each object, as Ninja lists it, when the case says.
  set(deps_arguments "")
  if(deps_listing)
    file(WRITE "${tree}/deps.txt" "${deps_listing}")
    set(deps_arguments -DDEPS=${tree}/deps.txt -DDEPS_BASE=${tree}/build)
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DLAYERS=${tree}/layers.cmake -DSOURCE_DIR=${tree}
                          -DKNOWN_BREACHES=${tree}/known.cmake ${deps_arguments} -P "${CHECK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  foreach(file IN LISTS planted)
    if(file IN_LIST files)
      file(WRITE "${tree}/src/${file}" "#pragma once\n")
    else()
      file(REMOVE "${tree}/src/${file}")
    endif()
  endforeach()
  set(${result_var} "${result}" PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

# Whether this run holds the cases of `group`.
function(runs group out)
  set(held OFF)
  if(NOT GROUP OR GROUP STREQUAL group)
    set(held ON)
  endif()
  set(${out} ${held} PARENT_SCOPE)
endfunction()

set(planted_cases "")
runs(layers enabled)
if(enabled)
  list(APPEND planted_cases ${cases})
endif()
runs(boundaries enabled)
if(enabled)
  list(APPEND planted_cases ${boundary_cases})
endif()
foreach(case IN LISTS planted_cases)
  if(NOT case MATCHES "^([^|]+)\\|([^|]+)\\|(refused|allowed)$")
    message(FATAL_ERROR "Malformed case: ${case}")
  endif()
  set(planted_in "${CMAKE_MATCH_1}")
  set(directive "${CMAKE_MATCH_2}")
  set(expected "${CMAKE_MATCH_3}")
  math(EXPR index "${index} + 1")
  run_case("${planted_in}|#include ${directive}\n" "" result output)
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

runs(layers enabled)
if(NOT enabled)
  set(known_cases "")
endif()
foreach(case IN LISTS known_cases)
  if(NOT case MATCHES "^([^|]+)\\|([^|]+)\\|([^|]+\\|[^|]+)\\|(refused|allowed)$")
    message(FATAL_ERROR "Malformed case: ${case}")
  endif()
  set(planted_in "${CMAKE_MATCH_1}")
  set(directive "${CMAKE_MATCH_2}")
  set(known "${CMAKE_MATCH_3}")
  set(expected "${CMAKE_MATCH_4}")
  math(EXPR index "${index} + 1")
  set(plants "")
  if(NOT directive STREQUAL "-")
    set(plants "${planted_in}|#include ${directive}\n")
  endif()
  run_case("${plants}" "${known}" result output)
  string(FIND "${output}" "src/${planted_in}" named_file)
  if(expected STREQUAL "refused")
    if(result EQUAL 0 OR named_file EQUAL -1)
      string(APPEND failures "  ${planted_in} including ${directive}, ${known} listed, was not reported:\n${output}\n")
    endif()
  elseif(NOT result EQUAL 0)
    string(APPEND failures "  ${planted_in} including ${directive}, ${known} listed, was refused:\n${output}\n")
  endif()
endforeach()
runs(reading enabled)
if(NOT enabled)
  set(spelled_refused "")
  set(spelled_allowed "")
  set(reach_cases "")
endif()
foreach(expected refused allowed)
  foreach(text IN LISTS spelled_${expected})
    math(EXPR index "${index} + 1")
    run_case("app/router/route_pages.cpp|${text}" "" result output)
    string(FIND "${output}" "src/app/router/route_pages.cpp " named_file)
    string(FIND "${output}" "other/infrastructure/client.h" named_header)
    if(expected STREQUAL "refused" AND (result EQUAL 0 OR named_file EQUAL -1 OR named_header EQUAL -1))
      string(APPEND failures "  src/app/router/route_pages.cpp holding\n${text}was not reported:\n${output}\n")
    elseif(expected STREQUAL "allowed" AND NOT result EQUAL 0)
      string(APPEND failures "  src/app/router/route_pages.cpp holding\n${text}was refused:\n${output}\n")
    endif()
  endforeach()
endforeach()

# An include whose name a macro gives cannot be followed: refused whatever it names.
if(enabled)
  math(EXPR index "${index} + 1")
  run_case("demo/demo_module.cpp|#define H \"demo/domain/port.h\"\n#include H\n" "" result output)
  string(FIND "${output}" "src/demo/demo_module.cpp has \"#include H\"" named)
  if(result EQUAL 0 OR named EQUAL -1)
    string(APPEND failures "  an include through a macro was not reported:\n${output}\n")
  endif()
  # A link below src/, to a file or a folder, whatever it points at: "<link>|<its target>".
  foreach(link_case "demo/domain/held_pool.h|../../../tests/support/held_pool.h" "demo/support|../../tests/support"
                    "demo/domain/port_copy.h|port.h")
    string(REPLACE "|" ";" parts "${link_case}")
    list(GET parts 0 link)
    list(GET parts 1 target)
    math(EXPR index "${index} + 1")
    file(CREATE_LINK "${target}" "${tree}/src/${link}" SYMBOLIC)
    run_case("" "" result output)
    file(REMOVE "${tree}/src/${link}")
    string(FIND "${output}" "src/${link} is a link" named)
    if(result EQUAL 0 OR named EQUAL -1)
      string(APPEND failures "  the link src/${link} to ${target} was not reported:\n${output}\n")
    endif()
  endforeach()
endif()

foreach(case IN LISTS reach_cases)
  string(REPLACE "|" ";" parts "${case}")
  list(POP_FRONT parts expected named_file named_text)
  set(plants "")
  while(parts)
    list(POP_FRONT parts planted_in text)
    list(APPEND plants "${planted_in}|${text}")
  endwhile()
  math(EXPR index "${index} + 1")
  run_case("${plants}" "" result output)
  string(FIND "${output}" "src/${named_file} " named)
  string(FIND "${output}" "${named_text}" reached)
  if(expected STREQUAL "refused" AND (result EQUAL 0 OR named EQUAL -1 OR reached EQUAL -1))
    string(APPEND failures "  ${named_file} reaching ${named_text} through ${plants} was not reported:\n${output}\n")
  elseif(expected STREQUAL "allowed" AND NOT result EQUAL 0)
    string(APPEND failures "  ${plants} was refused:\n${output}\n")
  endif()
endforeach()

# The headers each object was compiled from. The service's header of the allowed case names the
# store's connection, as a service's may.
runs(reading enabled)
if(NOT enabled)
  set(opened_cases "")
endif()
foreach(case IN LISTS opened_cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 expected)
  list(GET parts 1 source)
  list(GET parts 2 named_text)
  list(GET parts 3 opened)
  list(GET parts 4 text)
  string(REPLACE "," ";" opened "${opened}")
  string(REGEX REPLACE "/[^/]*$" "" area_folder "${source}")
  set(deps_listing "src/${area_folder}/CMakeFiles/tallyra_x.dir/${source}.o: #deps 9, deps mtime 1 (VALID)\n    ../src/${source}\n    /usr/include/stdc-predef.h\n")
  foreach(path IN LISTS opened)
    string(APPEND deps_listing "    ${path}\n")
  endforeach()
  string(APPEND deps_listing "\n")
  set(plants "${source}|${text}")
  if(source STREQUAL "demo/presentation/screen.cpp" AND expected STREQUAL "allowed")
    list(APPEND plants "demo/application/service.h|#include \"db/store.h\"\n")
  endif()
  math(EXPR index "${index} + 1")
  run_case("${plants}" "" result output)
  set(deps_listing "")
  string(FIND "${output}" "src/${source} " named)
  string(FIND "${output}" "${named_text}" reached)
  if(expected STREQUAL "refused" AND (result EQUAL 0 OR named EQUAL -1 OR reached EQUAL -1))
    string(APPEND failures "  ${source} compiled with ${named_text} was not reported:\n${output}\n")
  elseif(expected STREQUAL "allowed" AND NOT result EQUAL 0)
    string(APPEND failures "  ${source} compiled with ${opened} was refused:\n${output}\n")
  endif()
endforeach()

# The program's own files, copied, with breaches planted where they would compile: a store of the
# tax-agency area in its screens' wiring, the vault's store in the documents module, and the first
# of them again on a continued line in a screen of the app.
runs(program enabled)
if(enabled)
  set(real "${WORK_DIR}/real")
  file(REMOVE_RECURSE "${real}")
  file(COPY "${SOURCE_DIR}/src" DESTINATION "${real}")
  set(real_plants
      "app/arca_screens.cpp|#include \"arca/infrastructure/sqlite_delegation_repository.h\"\n|arca/infrastructure/sqlite_delegation_repository.h"
      "documents/documents_module.cpp|#include \"vault/infrastructure/sqlite_credential_repository.h\"\n|vault/infrastructure/sqlite_credential_repository.h"
      "app/vault_screens.cpp|#include \\\n    \"arca/infrastructure/sqlite_delegation_repository.h\"\n|arca/infrastructure/sqlite_delegation_repository.h")
  foreach(plant IN LISTS real_plants)
    string(REPLACE "|" ";" parts "${plant}")
    list(GET parts 0 planted_in)
    list(GET parts 1 text)
    if(NOT EXISTS "${real}/src/${planted_in}")
      message(FATAL_ERROR "src/${planted_in} is gone: plant this breach in another file of the program.")
    endif()
    file(APPEND "${real}/src/${planted_in}" "${text}")
  endforeach()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DLAYERS=${LAYERS} -DSOURCE_DIR=${real} -P "${CHECK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    string(APPEND failures "  the breaches planted in a copy of src/ were not reported:\n${output}\n")
  endif()
  foreach(plant IN LISTS real_plants)
    string(REPLACE "|" ";" parts "${plant}")
    list(GET parts 0 planted_in)
    list(GET parts 2 header)
    string(REGEX MATCH "src/${planted_in} [^\n]*${header}" named "${output}")
    if(NOT named)
      string(APPEND failures "  src/${planted_in} including ${header}, planted in a copy of src/, was not reported:\n${output}\n")
    endif()
  endforeach()
  math(EXPR index "${index} + 1")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")

if(failures)
  message(FATAL_ERROR "The include check missed planted cases:\n${failures}")
endif()
message(STATUS "The include check refuses every planted breach (cases: ${index}).")
