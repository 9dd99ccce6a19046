# Installation and the Debian package. Included after every target is defined.
#
#   cmake --install build --prefix /usr/local   # bin/nodestamp, share/man/man1/nodestamp.1.gz
#   cpack --config build/CPackConfig.cmake      # nodestamp_<version>_<arch>.deb
#
# The executable links everything but the C library statically, so the package depends on libc6
# alone; dpkg-shlibdeps works out the minimum version from the symbols the binary uses.

include(GNUInstallDirs)

# The manual page, compressed as Debian installs manual pages.
set(_nodestamp_man_source ${CMAKE_CURRENT_SOURCE_DIR}/docs/nodestamp.1)
set(_nodestamp_man_page ${CMAKE_CURRENT_BINARY_DIR}/docs/nodestamp.1.gz)
add_custom_command(
  OUTPUT ${_nodestamp_man_page}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/docs
  COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${_nodestamp_man_source} ${_nodestamp_man_page}
  DEPENDS ${_nodestamp_man_source}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(nodestamp_man ALL DEPENDS ${_nodestamp_man_page})
install(FILES ${_nodestamp_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(NODESTAMP_PACKAGE_MAINTAINER "nodestamp maintainers <nodestamp@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nodestamp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "stable, privacy-preserving machine fingerprint")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NODESTAMP_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description; CPack puts the summary in front and indents the lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "nodestamp reads the DMI product UUID, the machine identifier, the disks behind
the root file system, the network hardware addresses, the DMI serial numbers
and the TPM endorsement key, replaces each by a keyed digest and prints one
line: a compact fingerprint text or a JSON report. No raw identifier leaves
the program, and it needs no privileges.")
find_program(NODESTAMP_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NODESTAMP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev: the oldest C library whose symbol versions the binary may carry.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
endif()

include(CPack)

if(NODESTAMP_BUILD_TESTS AND NOT NODESTAMP_SANITIZE)
  # Builds the .deb, unpacks it into a scratch root and runs what it installed. Not part of the
  # sanitizer build: that binary needs the sanitizer runtimes and is never packaged.
  add_test(NAME package_deb
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/package_test.sh
                   ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(package_deb PROPERTIES TIMEOUT 120)
endif()
