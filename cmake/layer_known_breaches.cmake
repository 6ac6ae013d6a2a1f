# Includes that break a layer rule today and wait for code to move, each "<file>|<header>" below
# src/ (the header as check_includes.cmake resolves it). The check lets exactly these through and
# fails on an entry that no longer happens, so this list is what is left to do: add nothing here
# that a port, a service or a smaller include can fix now. None is left.
set(known_breaches "")
