# The PostgreSQL server the extension (src/postgresql) is built for. Sets, when there is one:
#
#   NODESTAMP_PG_MAJOR       its major version (15)
#   PG_INCLUDEDIR_SERVER     its server headers
#   PG_PKGLIBDIR, PG_SHAREDIR  where it loads modules from and reads extensions from
#   NODESTAMP_PG_CONFIG      its pg_config, for a native build only: the tests run that server
#
# A native build asks pg_config (postgresql-server-dev-N installs the headers). A cross build cannot
# run the target's pg_config, and Debian's server headers of another architecture cannot be
# installed beside the host's: it takes Debian's postgresql-server-dev-N package of the target
# architecture as a file, NODESTAMP_PG_SERVER_DEV (by default the one scripts/bootstrap-arm64.sh
# downloads into NODESTAMP_CROSS_PACKAGES, which the toolchain file names), unpacks it into the
# build tree and uses its headers with Debian's directories for that major version. Leaves
# NODESTAMP_PG_MAJOR unset, and says why, when there is no server to build for.

unset(NODESTAMP_PG_MAJOR)
if(NODESTAMP_FUZZ OR NODESTAMP_SANITIZE)
  # A sanitized or fuzzing module is one a stock server cannot load.
  message(STATUS "PostgreSQL extension: not built (a sanitized or fuzzing build)")
  return()
endif()

if(NOT CMAKE_CROSSCOMPILING)
  find_program(NODESTAMP_PG_CONFIG pg_config)
  if(NOT NODESTAMP_PG_CONFIG)
    message(STATUS "PostgreSQL extension: not built (no pg_config)")
    return()
  endif()
  foreach(_what includedir-server pkglibdir sharedir version)
    execute_process(COMMAND ${NODESTAMP_PG_CONFIG} --${_what} OUTPUT_VARIABLE _value
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
    string(MAKE_C_IDENTIFIER "PG_${_what}" _name)
    string(TOUPPER "${_name}" _name)
    set(${_name} "${_value}")
  endforeach()
  if(NOT EXISTS "${PG_INCLUDEDIR_SERVER}/postgres.h")
    message(STATUS "PostgreSQL extension: not built (no server headers in ${PG_INCLUDEDIR_SERVER})")
    return()
  endif()
  string(REGEX MATCH "[0-9]+" NODESTAMP_PG_MAJOR "${PG_VERSION}")
  return()
endif()

# A cross build: the target's server headers from Debian's package file.
set(_debs "")
if(NODESTAMP_CROSS_PACKAGES)
  file(GLOB _debs "${NODESTAMP_CROSS_PACKAGES}/postgresql-server-dev-*_${NODESTAMP_DEB_ARCH}.deb")
  list(SORT _debs COMPARE NATURAL)
endif()
set(_default "")
if(_debs)
  list(GET _debs -1 _default)
endif()
set(NODESTAMP_PG_SERVER_DEV "${_default}" CACHE FILEPATH
    "Debian's postgresql-server-dev-N package for the target architecture (a cross build)")
if(NOT NODESTAMP_PG_SERVER_DEV OR NOT EXISTS "${NODESTAMP_PG_SERVER_DEV}")
  message(STATUS "PostgreSQL extension: not built (no postgresql-server-dev-N package for "
                 "${NODESTAMP_DEB_ARCH}; scripts/bootstrap-arm64.sh downloads it)")
  return()
endif()
# Unpacked again whenever the package file changes.
set(_root ${CMAKE_BINARY_DIR}/postgresql-server-dev-${NODESTAMP_DEB_ARCH})
file(SHA256 "${NODESTAMP_PG_SERVER_DEV}" _digest)
if(NOT EXISTS "${_root}.sha256" OR NOT EXISTS "${_root}")
  set(_unpacked "")
else()
  file(READ "${_root}.sha256" _unpacked)
endif()
if(NOT _unpacked STREQUAL _digest)
  find_program(NODESTAMP_DPKG_DEB dpkg-deb REQUIRED)
  file(REMOVE_RECURSE "${_root}")
  execute_process(COMMAND ${NODESTAMP_DPKG_DEB} -x "${NODESTAMP_PG_SERVER_DEV}" "${_root}"
                  RESULT_VARIABLE _status ERROR_VARIABLE _error)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${NODESTAMP_PG_SERVER_DEV}: ${_error}")
  endif()
  file(WRITE "${_root}.sha256" "${_digest}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${NODESTAMP_PG_SERVER_DEV}")
file(GLOB _servers "${_root}/usr/include/postgresql/*/server/postgres.h")
list(LENGTH _servers _count)
if(NOT _count EQUAL 1)
  message(FATAL_ERROR "${NODESTAMP_PG_SERVER_DEV} holds no single server's headers")
endif()
get_filename_component(PG_INCLUDEDIR_SERVER "${_servers}" DIRECTORY)
get_filename_component(_versioned "${PG_INCLUDEDIR_SERVER}" DIRECTORY)
get_filename_component(NODESTAMP_PG_MAJOR "${_versioned}" NAME)
# Debian's layout, as its pg_config reports it on that architecture.
set(PG_PKGLIBDIR /usr/lib/postgresql/${NODESTAMP_PG_MAJOR}/lib)
set(PG_SHAREDIR /usr/share/postgresql/${NODESTAMP_PG_MAJOR})
