# Includes that break a layer rule today and wait for code to move, each "<file>|<header>" below
# src/ (the header as check_includes.cmake resolves it). The check lets exactly these through and
# fails on an entry that no longer happens, so this list is what is left to do: add nothing here
# that a port, a service or a smaller include can fix now.
set(known_breaches
    # Screens that hold the database and call stores themselves, or watch tables through the
    # executor header: they wait for application services and a table watch of its own header.
    "flows/presentation/flow_edit_page.cpp|db/sqlite/executor.h"
    "flows/presentation/flow_runs_pages.cpp|db/sqlite/executor.h"
    "flows/presentation/flows_list_page.cpp|db/sqlite/executor.h"
    "flows/presentation/manual_run.cpp|db/sqlite/executor.h")
