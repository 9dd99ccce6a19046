# Link settings of the shipped executable. Included after every target is defined.
#
# nodestamp runs once per call, so the dynamic loader's work is most of its cost: relocating the
# shared libstdc++ alone takes more instructions than a whole run. The executable therefore links
# libstdc++ and libgcc statically and needs only the C library at run time.
#
# libsodium and libzstd are linked from their static archives into every target, tests included:
# the compact text of a machine depends on the exact Zstandard compressor, so the program and its
# tests must carry the same one, and a distribution upgrade of libzstd must not change what an
# installed binary prints.

option(NODESTAMP_STATIC_DEPENDENCIES
       "Link libsodium and libzstd statically (pins the compressor, saves start-up work)" ON)

# Replaces what an imported pkg-config target links with the static archive of the library and
# the archive's own link needs (pkg-config --static).
function(nodestamp_link_static target module)
  set(_names)
  foreach(_lib IN LISTS ${module}_STATIC_LIBRARIES)
    list(APPEND _names lib${_lib}.a)
  endforeach()
  list(GET _names 0 _archive_name)
  find_library(NODESTAMP_${module}_ARCHIVE NAMES ${_archive_name}
               HINTS ${${module}_STATIC_LIBRARY_DIRS} ${${module}_LIBRARY_DIRS} NO_CACHE)
  if(NOT NODESTAMP_${module}_ARCHIVE)
    message(FATAL_ERROR "${_archive_name} not found: install the library's -dev package, or "
                        "configure with -DNODESTAMP_STATIC_DEPENDENCIES=OFF")
  endif()
  # The rest of the static link line: system libraries such as pthread, written as plain flags.
  set(_rest ${${module}_STATIC_LDFLAGS})
  list(FILTER _rest EXCLUDE REGEX "^-L")
  list(REMOVE_ITEM _rest -l${${module}_LIBRARIES})
  set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES
                                             "${NODESTAMP_${module}_ARCHIVE};${_rest}")
endfunction()

if(NODESTAMP_STATIC_DEPENDENCIES)
  nodestamp_link_static(PkgConfig::SODIUM SODIUM)
  nodestamp_link_static(PkgConfig::ZSTD ZSTD)
endif()

# The executable: static C++ runtime and unused sections dropped.
target_link_options(nodestamp PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections
                    -Wl,--as-needed -Wl,-O1)
set_property(TARGET nodestamp APPEND PROPERTY COMPILE_OPTIONS -ffunction-sections -fdata-sections)
