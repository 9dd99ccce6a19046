# The library's packages, beside the programs' own: the files of each, installed into components
# that a plain "cmake --install" leaves out (EXCLUDE_FROM_ALL) and that
# cmake/packaging/CPackOptions.cmake.in selects per generator. Debian and RPM want the library in
# different directories, so each format gets its own components, and its own pkg-config and CMake
# package files for that layout. Included by cmake/Packaging.cmake.
#
#   Debian: libnodestamp1 (DebLibrary), libnodestamp-dev (DebDevelopment), python3-nodestamp
#           (DebPython), each with its copyright file and changelog.
#   RPM:    nodestamp-libs (RpmLibrary), nodestamp-devel (RpmDevelopment), python3-nodestamp
#           (RpmPython).

set(NODESTAMP_MULTIARCH ${NODESTAMP_ARCH}-linux-gnu)
set(_library_packaging ${CMAKE_CURRENT_SOURCE_DIR}/cmake/packaging)

# Installs the library, its package files, the header and the manual page for one layout.
# Arguments: the layout's name, its library directory, the library's component, the development
# files' component, and the library file's permissions.
function(nodestamp_library_layout layout libdir library_component development_component)
  set(_permissions ${ARGN})
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/library/${layout})
  nodestamp_package_files(${libdir} ${_out})
  install(TARGETS nodestamp_shared LIBRARY DESTINATION ${libdir} COMPONENT ${library_component}
          NAMELINK_COMPONENT ${development_component} PERMISSIONS ${_permissions}
          EXCLUDE_FROM_ALL)
  install(FILES ${NODESTAMP_ARCHIVE} DESTINATION ${libdir} COMPONENT ${development_component}
          EXCLUDE_FROM_ALL)
  install(FILES ${_out}/nodestamp.pc DESTINATION ${NODESTAMP_PKGCONFIG_DIR}
          COMPONENT ${development_component} EXCLUDE_FROM_ALL)
  install(FILES ${_out}/nodestampConfig.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/library/nodestampConfigVersion.cmake
          DESTINATION ${NODESTAMP_CMAKE_DIR} COMPONENT ${development_component} EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/nodestamp/nodestamp.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nodestamp COMPONENT ${development_component}
          EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/docs/nodestamp.3.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT ${development_component}
          EXCLUDE_FROM_ALL)
endfunction()

# Debian ships shared libraries without the executable bit, RPM systems with it.
nodestamp_library_layout(debian lib/${NODESTAMP_MULTIARCH} DebLibrary DebDevelopment OWNER_READ
                         OWNER_WRITE GROUP_READ WORLD_READ)
nodestamp_library_layout(rpm lib64 RpmLibrary RpmDevelopment OWNER_READ OWNER_WRITE OWNER_EXECUTE
                         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Debian's python3 searches lib/python3/dist-packages whatever its version; an RPM system's
# searches its own version's site-packages, RHEL 9's by default.
set(NODESTAMP_RPM_PYTHON_DIR lib/python3.9/site-packages CACHE STRING
    "Where the RPM python3-nodestamp puts the module, relative to /usr")
foreach(_layout "Deb;lib/python3/dist-packages" "Rpm;${NODESTAMP_RPM_PYTHON_DIR}")
  list(GET _layout 0 _format)
  list(GET _layout 1 _directory)
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/python/nodestamp DESTINATION ${_directory}
          COMPONENT ${_format}Python EXCLUDE_FROM_ALL PATTERN __pycache__ EXCLUDE)
endforeach()

# The library's bill of materials: what libnodestamp.so.1 carries statically, and the C library
# it links dynamically.
set(_library_sbom ${CMAKE_CURRENT_BINARY_DIR}/packaging/libnodestamp.spdx.json)
add_custom_command(
  OUTPUT ${_library_sbom}
  COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DNAME=libnodestamp
          -DVERSION=${PROJECT_VERSION} -DEPOCH=${NODESTAMP_SOURCE_DATE_EPOCH} -DPURPOSE=LIBRARY
          -DDYNAMIC=glibc -DOUTPUT=${_library_sbom} -P ${_library_packaging}/sbom.cmake
  DEPENDS ${_library_packaging}/sbom.cmake nodestamp_shared
  COMMENT "Writing the software bill of materials libnodestamp.spdx.json"
  VERBATIM)
add_custom_target(nodestamp_library_sbom ALL DEPENDS ${_library_sbom})

# The Debian symbols and shlibs files, and the C library version libnodestamp1 depends on
# (read by CPackOptions.cmake).
set(NODESTAMP_DEB_CONTROL ${CMAKE_CURRENT_BINARY_DIR}/packaging/libnodestamp1)
set(_symbols ${NODESTAMP_DEB_CONTROL}/symbols)
add_custom_command(
  OUTPUT ${_symbols} ${NODESTAMP_DEB_CONTROL}/shlibs ${NODESTAMP_DEB_CONTROL}/glibc-version
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NODESTAMP_DEB_CONTROL}
  COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:nodestamp_shared> -DNM=${CMAKE_NM}
          -DPACKAGE=libnodestamp1 -DVERSION=${PROJECT_VERSION} -DOUTPUT=${NODESTAMP_DEB_CONTROL}
          -P ${_library_packaging}/symbols.cmake
  DEPENDS ${_library_packaging}/symbols.cmake nodestamp_shared
  COMMENT "Writing the Debian symbols file of libnodestamp.so.1"
  VERBATIM)
add_custom_target(nodestamp_symbols ALL DEPENDS ${_symbols})
set(NODESTAMP_DEB_TRIGGERS ${_library_packaging}/libnodestamp1/triggers)

# Each Debian package's documentation directory: the copyright file and the changelog; the
# library's also holds its bill of materials, and each its lintian overrides where it has any.
foreach(_package libnodestamp1 libnodestamp-dev python3-nodestamp)
  if(_package STREQUAL libnodestamp1)
    set(_component DebLibrary)
  elseif(_package STREQUAL libnodestamp-dev)
    set(_component DebDevelopment)
  else()
    set(_component DebPython)
  endif()
  install(FILES ${_library_packaging}/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_package} COMPONENT ${_component}
          EXCLUDE_FROM_ALL)
  if(EXISTS ${_library_packaging}/${_package}/lintian-overrides)
    install(FILES ${_library_packaging}/${_package}/lintian-overrides RENAME ${_package}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${_component}
            EXCLUDE_FROM_ALL)
  endif()
endforeach()
install(FILES ${_library_sbom} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libnodestamp1
        RENAME libnodestamp1.spdx.json COMPONENT DebLibrary EXCLUDE_FROM_ALL)
install(FILES ${_library_sbom} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/nodestamp-libs
        RENAME nodestamp-libs.spdx.json COMPONENT RpmLibrary EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/nodestamp-libs COMPONENT RpmLibrary
        EXCLUDE_FROM_ALL)

# The packages' names, relations and descriptions; CPackOptions.cmake.in groups the components.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PROGRAMS_PACKAGE_NAME ${PROJECT_NAME})
set(_library_description
    "libnodestamp computes this machine's fingerprint, decodes, compares and matches
fingerprints against an inventory of enrolled machines, through a C interface.")
# CPack's Debian generator of CMake 3.25 has no Multi-Arch setting: the field is added after the
# Section line.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libnodestamp1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION "libs\nMulti-Arch: same")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "${_library_description}
This package holds the shared library.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    "${_symbols};${NODESTAMP_DEB_CONTROL}/shlibs;${NODESTAMP_DEB_TRIGGERS}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libnodestamp-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel\nMulti-Arch: same")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libnodestamp1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "${_library_description}
This package holds the header nodestamp.h, the static library, the pkg-config
and CMake package files and the manual page nodestamp(3).")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-nodestamp)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "libnodestamp1, python3:any")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "${_library_description}
This package holds the Python 3 module nodestamp.")

set(CPACK_RPM_LIBRARY_PACKAGE_NAME nodestamp-libs)
set(CPACK_RPM_LIBRARY_PACKAGE_SUMMARY "machine fingerprints: the shared library libnodestamp")
set(CPACK_RPM_LIBRARY_PACKAGE_DESCRIPTION "${_library_description}")
set(CPACK_RPM_LIBRARY_PACKAGE_GROUP "System Environment/Libraries")
set(CPACK_RPM_DEVELOPMENT_PACKAGE_NAME nodestamp-devel)
set(CPACK_RPM_DEVELOPMENT_PACKAGE_SUMMARY "machine fingerprints: libnodestamp's development files")
set(CPACK_RPM_DEVELOPMENT_PACKAGE_DESCRIPTION "${_library_description}")
set(CPACK_RPM_DEVELOPMENT_PACKAGE_GROUP "Development/Libraries")
set(CPACK_RPM_DEVELOPMENT_PACKAGE_REQUIRES "nodestamp-libs = ${PROJECT_VERSION}")
set(CPACK_RPM_PYTHON_PACKAGE_NAME python3-nodestamp)
set(CPACK_RPM_PYTHON_PACKAGE_SUMMARY "machine fingerprints: the Python 3 module over libnodestamp")
set(CPACK_RPM_PYTHON_PACKAGE_DESCRIPTION "${_library_description}")
set(CPACK_RPM_PYTHON_PACKAGE_GROUP "Development/Languages")
set(CPACK_RPM_PYTHON_PACKAGE_ARCHITECTURE noarch)
set(CPACK_RPM_PYTHON_PACKAGE_REQUIRES "nodestamp-libs, python3")
# Directories the system's own packages (filesystem, python3) own.
get_filename_component(_python_parent /usr/${NODESTAMP_RPM_PYTHON_DIR} DIRECTORY)
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/lib64 /usr/lib64/pkgconfig
     /usr/lib64/cmake /usr/include /usr/share/man/man3 /usr/share/doc /usr/share/licenses
     ${_python_parent} /usr/${NODESTAMP_RPM_PYTHON_DIR})
