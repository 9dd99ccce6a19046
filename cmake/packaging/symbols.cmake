# Writes the Debian control files of libnodestamp.so.1 into the directory OUTPUT: symbols (every
# function the library exports, each first available in this version), shlibs, and glibc-version,
# the newest GLIBC_ symbol version the library needs (the libc6 version its package depends on).
# Run in script mode at build time:
#
#   cmake -DLIBRARY=<libnodestamp.so.1> -DNM=nm -DPACKAGE=libnodestamp1 -DVERSION=0.1.0
#         -DOUTPUT=<directory> -P symbols.cmake

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE _table COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" _lines "${_table}")
set(_symbols "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^(nodestamp_[A-Za-z0-9_]+) T ")
    list(APPEND _symbols "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT _symbols)
if(NOT _symbols)
  message(FATAL_ERROR "symbols: ${LIBRARY} exports no nodestamp_ function")
endif()
set(_text "libnodestamp.so.1 ${PACKAGE} #MINVER#\n")
foreach(_symbol IN LISTS _symbols)
  string(APPEND _text " ${_symbol}@Base ${VERSION}\n")
endforeach()
file(WRITE ${OUTPUT}/symbols "${_text}")
file(WRITE ${OUTPUT}/shlibs "libnodestamp 1 ${PACKAGE} (>= ${VERSION})\n")

execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE _needed COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "@GLIBC_[0-9.]+" _versions "${_needed}")
string(REPLACE "@GLIBC_" "" _versions "${_versions}")
list(REMOVE_DUPLICATES _versions)
list(SORT _versions COMPARE NATURAL ORDER DESCENDING)
list(GET _versions 0 _glibc)
file(WRITE ${OUTPUT}/glibc-version "${_glibc}")
