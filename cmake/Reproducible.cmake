# Reproducible builds: two clean builds of one commit with one key, in two different directories,
# give byte-identical executables and packages. Included before any target is defined.
#
# - Time: SOURCE_DATE_EPOCH, when the environment does not set it, is the time of the last commit;
#   the packages take every file time from it (see Packaging.cmake) and nothing else records a time.
# - Paths: the source and build directories are mapped away in everything the compiler writes
#   (debug information, __FILE__), so the build's location leaves no trace.
# - Archives: static libraries are written in deterministic mode (no time stamps, owners or modes),
#   their members in the fixed order of the sources.

set(NODESTAMP_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NODESTAMP_SOURCE_DATE_EPOCH STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                    OUTPUT_VARIABLE NODESTAMP_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT NODESTAMP_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(STATUS "No SOURCE_DATE_EPOCH and no git history: packages carry the time they are made")
  set(NODESTAMP_SOURCE_DATE_EPOCH "")
endif()

# The last matching map wins, so the build directory (often inside the source tree) comes second.
add_compile_options(-ffile-prefix-map=${CMAKE_CURRENT_SOURCE_DIR}/=
                    -ffile-prefix-map=${CMAKE_CURRENT_BINARY_DIR}/=)

set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
