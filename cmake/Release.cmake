# Link settings of the shipped executable. Included after every target is defined.
#
# nodestamp runs once per call, so the dynamic loader's work is most of its cost: relocating the
# shared libstdc++ alone takes more instructions than a whole run. The executable therefore links
# libstdc++ and libgcc statically and needs only the C library at run time.
#
# libsodium and libzstd are linked from their static archives into the executable: the compact
# text of a machine depends on the exact Zstandard compressor, and a distribution upgrade of
# libzstd must not change what an installed binary prints. The tests link the shared libraries
# (the codec tests interpose functions of libzstd); Debian builds both from one source package, so
# they carry the same compressor.

option(NODESTAMP_STATIC_DEPENDENCIES
       "Link libsodium and libzstd statically into nodestamp (pins the compressor)" ON)

# Makes an imported pkg-config target link the library's static archive, and the archive's own
# link needs (pkg-config --static), into every target whose NODESTAMP_STATIC_LINK property is
# true; every other target keeps the shared library.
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
  get_target_property(_shared ${target} INTERFACE_LINK_LIBRARIES)
  set(_static "${NODESTAMP_${module}_ARCHIVE};${_rest}")
  set(_use_static "$<BOOL:$<TARGET_PROPERTY:NODESTAMP_STATIC_LINK>>")
  set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES
    "$<${_use_static}:${_static}>;$<$<NOT:${_use_static}>:${_shared}>")
endfunction()

if(NODESTAMP_STATIC_DEPENDENCIES)
  nodestamp_link_static(PkgConfig::SODIUM SODIUM)
  nodestamp_link_static(PkgConfig::ZSTD ZSTD)
  set_target_properties(nodestamp nodestamp-inspect PROPERTIES NODESTAMP_STATIC_LINK ON)
endif()

# The executables: static C++ runtime; unused sections of the static archives dropped, which also
# drops their relocations (a few thousand instructions of the loader's time); no shared library
# recorded that an executable does not use.
foreach(_program nodestamp nodestamp-inspect)
  target_link_options(${_program} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections
                      -Wl,--as-needed -Wl,-O1)
endforeach()

if(NODESTAMP_SANITIZE)
  target_sources(nodestamp PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sanitizer_defaults.cc)
endif()
