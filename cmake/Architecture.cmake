# The target architecture, named once for every place that needs its name: the collector's
# per-architecture source files, the system call filter and the package file names. Included
# before any target is defined; a toolchain file sets CMAKE_SYSTEM_PROCESSOR for a cross build.
#
#   NODESTAMP_ARCH          x86_64 | aarch64 (the suffix of the per-architecture source files)
#   NODESTAMP_DEB_ARCH      amd64  | arm64   (Debian's name)
#   NODESTAMP_RPM_ARCH      x86_64 | aarch64 (rpm's name, also in the .tar.gz name)

string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" _processor)
if(_processor MATCHES "^(x86_64|amd64)$")
  set(NODESTAMP_ARCH x86_64)
  set(NODESTAMP_DEB_ARCH amd64)
elseif(_processor MATCHES "^(aarch64|arm64)$")
  set(NODESTAMP_ARCH aarch64)
  set(NODESTAMP_DEB_ARCH arm64)
else()
  message(FATAL_ERROR "nodestamp builds for x86_64 and aarch64, not '${CMAKE_SYSTEM_PROCESSOR}'")
endif()
set(NODESTAMP_RPM_ARCH ${NODESTAMP_ARCH})

# The command that runs the target's programs on this host: the emulator of a cross build (the
# toolchain file's CMAKE_CROSSCOMPILING_EMULATOR), empty for a native build. Tests that start a
# built program put it in front.
set(NODESTAMP_EMULATOR "")
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 NODESTAMP_EMULATOR)
endif()
