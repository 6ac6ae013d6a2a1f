# Fails when the program links a library it opens on first use (each link costs the start its
# mapping and relocation, though the first screen uses none of them), or exports its own code:
# nothing loads into the program that would need it, and every exported symbol is one more for the
# dynamic linker to bind at start (and one that could take the place of a library's own copy).
# Fails too when the program's functions are bound on their first call rather than at its start:
# that binding saves the vector registers on the calling thread's stack, a key among them.
# -DOBJDUMP=<objdump> -DNM=<nm> -DREADELF=<readelf> -DPROGRAM=<tallyra> -DNOT_LINKED=<sonames, ","-separated>
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n ]+" needed "${dump}")
list(TRANSFORM needed REPLACE "NEEDED +" "")
if(NOT "libQt6Core.so.6" IN_LIST needed)
  message(FATAL_ERROR "No Qt Core among the libraries of ${PROGRAM}: the check reads the wrong file (${needed})")
endif()
string(REPLACE "," ";" NOT_LINKED "${NOT_LINKED}")
set(linked "")
foreach(soname IN LISTS NOT_LINKED)
  if(soname IN_LIST needed)
    list(APPEND linked "${soname}")
  endif()
endforeach()
if(linked)
  message(FATAL_ERROR "The program links what it should open on first use: ${linked}")
endif()

execute_process(COMMAND "${NM}" -D --defined-only "${PROGRAM}" OUTPUT_VARIABLE exported RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "[^\n ]*7tallyra[^\n ]*" own "${exported}")
list(LENGTH own count)
if(count GREATER 0)
  list(SUBLIST own 0 5 some)
  list(JOIN some "\n  " text)
  message(FATAL_ERROR "The program exports ${count} symbols of its own code, e.g.:\n  ${text}")
endif()

execute_process(COMMAND "${READELF}" --dynamic "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf could not read ${PROGRAM}")
endif()
# Either mark makes the dynamic linker bind everything at the start: FLAGS' BIND_NOW, or NOW among
# FLAGS_1's flags.
if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]* BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\) +Flags:[^\n]* NOW")
  message(FATAL_ERROR "The program binds its functions on their first call (link it with -z now):\n${dynamic}")
endif()
message(STATUS "The program links none of: ${NOT_LINKED}, exports none of its own symbols and binds at its start")
