# Includes that break a layer rule today and wait for code to move, each "<file>|<header>" below
# src/ (the header as check_includes.cmake resolves it). The check lets exactly these through and
# fails on an entry that no longer happens, so this list is what is left to do: add nothing here
# that a port, a service or a smaller include can fix now.
set(known_breaches
    # Screens that hold the database and call stores themselves, or watch tables through the
    # executor header: they wait for application services and a table watch of its own header.
    "audit/presentation/audit_timeline.cpp|db/sqlite/executor.h"
    "client/presentation/edit_client_dialog.cpp|db/sqlite/executor.h"
    "settings/presentation/api_log_panel.cpp|db/sqlite/executor.h")
