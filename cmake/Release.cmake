# Link settings of the shipped executables. Included after every target is defined.
#
# nodestamp runs once per call, so start-up is most of its cost, and it must run on every Linux
# host of its architecture (x86-64 or 64-bit Arm) in a fleet, whatever C library the host has, or none. Both programs are therefore
# static position-independent executables: no program interpreter, no shared library, nothing
# taken from the host at run time, and the kernel's address-space randomization still applies.
#
# libsodium and libzstd are linked from their static archives: the compact text of a machine
# depends on the exact Zstandard compressor, and a distribution upgrade of libzstd must not change
# what an installed binary prints. The tests link the shared libraries (the codec tests interpose
# functions of libzstd); Debian builds both from one source package, so they carry the same
# compressor. The sanitizer and fuzzing builds link the C library dynamically, since their
# runtimes need it.

option(NODESTAMP_STATIC_DEPENDENCIES
       "Link both programs as static-pie executables, libsodium and libzstd included" ON)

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

set(_nodestamp_programs nodestamp nodestamp-inspect)
# Packed relative relocations need a linker that has them for the target (binutils 2.40 has them
# for x86-64 only and ignores the option elsewhere, with a warning).
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:--fatal-warnings,-z,pack-relative-relocs" NODESTAMP_HAS_PACKED_RELOCS)
set(NODESTAMP_STATIC_PIE OFF)
if(NODESTAMP_STATIC_DEPENDENCIES AND NOT NODESTAMP_SANITIZE AND NOT NODESTAMP_FUZZ)
  set(NODESTAMP_STATIC_PIE ON)
endif()

# Unused sections of the static archives are dropped, which also drops their relocations (work
# the start-up code would otherwise do on every run).
foreach(_program IN LISTS _nodestamp_programs)
  target_link_options(${_program} PRIVATE -Wl,--gc-sections -Wl,-O1)
  if(NODESTAMP_STATIC_PIE)
    # Static glibc cannot serve NSS, iconv or dlopen: the linker warns that such a function
    # "requires at runtime the shared libraries from the glibc version used for linking", and
    # warnings are fatal here, so no such call creeps in unnoticed.
    # Relative relocations are packed (DT_RELR), which the start-up code applies in a fraction of
    # the instructions that one Elf64_Rela entry each would cost.
    set_target_properties(${_program} PROPERTIES POSITION_INDEPENDENT_CODE ON
                                                 NODESTAMP_STATIC_PIE ON)
    target_link_options(${_program} PRIVATE -static-pie -Wl,--fatal-warnings)
    if(NODESTAMP_HAS_PACKED_RELOCS)
      target_link_options(${_program} PRIVATE -Wl,-z,pack-relative-relocs)
    endif()
  else()
    target_link_options(${_program} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
  endif()
endforeach()

if(NODESTAMP_SANITIZE)
  target_sources(nodestamp PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sanitizer_defaults.cc)
endif()
