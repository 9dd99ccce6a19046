# Installation and the Debian package. Included after every target is defined.
#
#   cmake --install build --prefix /usr/local   # programs, manual pages, public headers, library
#   cpack --config build/CPackConfig.cmake      # nodestamp_<version>_<arch>.deb
#
# The executable links everything but the C library statically, so the package depends on libc6
# alone; dpkg-shlibdeps works out the minimum version from the symbols the binary uses.

include(GNUInstallDirs)

# The programs and their manual pages (compressed, as Debian installs them) make the Runtime
# component, which is what the Debian package holds; the public headers and the library behind them
# make the Development component, installed by a plain "cmake --install" only (the library itself
# is installed by cmake/Library.cmake).
install(TARGETS nodestamp nodestamp-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT Runtime)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/nodestamp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
set(_nodestamp_man_pages)
foreach(_page nodestamp nodestamp-inspect)
  set(_source ${CMAKE_CURRENT_SOURCE_DIR}/docs/${_page}.1)
  set(_compressed ${CMAKE_CURRENT_BINARY_DIR}/docs/${_page}.1.gz)
  add_custom_command(
    OUTPUT ${_compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/docs
    COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${_source} ${_compressed}
    DEPENDS ${_source}
    COMMENT "Compressing the manual page ${_page}.1"
    VERBATIM)
  list(APPEND _nodestamp_man_pages ${_compressed})
endforeach()
add_custom_target(nodestamp_man ALL DEPENDS ${_nodestamp_man_pages})
install(FILES ${_nodestamp_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)

set(NODESTAMP_PACKAGE_MAINTAINER "nodestamp maintainers <nodestamp@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Runtime;/")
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
