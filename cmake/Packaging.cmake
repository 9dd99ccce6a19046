# Installation and the packages. Included after every target is defined.
#
#   cmake --install build --prefix /usr/local   # programs, manual pages, public headers, library
#   cpack --config build/CPackConfig.cmake      # .deb, .rpm and .tar.gz of the programs, and the
#                                               # library's packages (cmake/LibraryPackages.cmake)
#
# Both programs are static, so their packages depend on nothing. Every package holds the Runtime
# component (the programs and their manual pages, stripped) and the few files its format expects
# beside them; cmake/packaging/CPackOptions.cmake.in says which, per generator.

include(GNUInstallDirs)

# The programs and their manual pages (compressed, as Debian installs them) make the Runtime
# component, which every package holds; the C interface's header and the library behind it make
# the Development component, installed by a plain "cmake --install" only (the library itself is
# installed by cmake/Library.cmake).
install(TARGETS nodestamp nodestamp-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT Runtime)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/nodestamp/nodestamp.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nodestamp COMPONENT Development)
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

set(NODESTAMP_PACKAGE_MAINTAINER "nodestamp maintainers <maintainers@nodestamp.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

# Files that only a package carries, where its format expects them; EXCLUDE_FROM_ALL keeps them out
# of a plain "cmake --install".
set(_packaging ${CMAKE_CURRENT_SOURCE_DIR}/cmake/packaging)
set(_doc ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
# The changelog's date is SOURCE_DATE_EPOCH's, which string(TIMESTAMP) reads from the environment.
set(_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NODESTAMP_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} "${NODESTAMP_SOURCE_DATE_EPOCH}")
endif()
string(TIMESTAMP NODESTAMP_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_saved_epoch}")
configure_file(${_packaging}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9 -n -f -k packaging/changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  VERBATIM)
add_custom_target(nodestamp_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
# The software bill of materials of the programs: what their static binaries carry, with the
# versions this machine's package database gives (cmake/packaging/sbom.cmake). Every package holds
# it: in the documentation directory, and in the tarball beside the README.
set(_sbom ${CMAKE_CURRENT_BINARY_DIR}/packaging/${PROJECT_NAME}.spdx.json)
add_custom_command(
  OUTPUT ${_sbom}
  COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DNAME=${PROJECT_NAME}
          -DVERSION=${PROJECT_VERSION} -DEPOCH=${NODESTAMP_SOURCE_DATE_EPOCH} -DOUTPUT=${_sbom}
          -P ${_packaging}/sbom.cmake
  DEPENDS ${_packaging}/sbom.cmake nodestamp nodestamp-inspect
  COMMENT "Writing the software bill of materials ${PROJECT_NAME}.spdx.json"
  VERBATIM)
add_custom_target(nodestamp_sbom ALL DEPENDS ${_sbom})
install(FILES ${_sbom} DESTINATION ${_doc} COMPONENT DebianFiles EXCLUDE_FROM_ALL)
install(FILES ${_sbom} DESTINATION ${_doc} COMPONENT RpmFiles EXCLUDE_FROM_ALL)
install(FILES ${_sbom} DESTINATION . COMPONENT ArchiveFiles EXCLUDE_FROM_ALL)
install(FILES ${_packaging}/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${_doc} COMPONENT DebianFiles EXCLUDE_FROM_ALL)
install(FILES ${_packaging}/lintian-overrides RENAME ${PROJECT_NAME}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT DebianFiles EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/${PROJECT_NAME} COMPONENT RpmFiles
        EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/README.md
        DESTINATION . COMPONENT ArchiveFiles EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB RPM TGZ)
configure_file(${_packaging}/CPackOptions.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/CPackOptions.cmake
               @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackOptions.cmake)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The nodestamp authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stable, privacy-preserving machine fingerprint")
set(CPACK_PACKAGE_DESCRIPTION
    "nodestamp reads the DMI product UUID, the machine identifier, the disks behind
the root file system, the network hardware addresses, the DMI serial numbers
and the TPM endorsement key, replaces each by a keyed digest and prints one
line: a compact fingerprint text or a JSON report. No raw identifier leaves
the program, and it needs no privileges.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NODESTAMP_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# The build target's architecture, not the packaging host's (cmake/Architecture.cmake).
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${NODESTAMP_DEB_ARCH})

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE "Apache-2.0")
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${NODESTAMP_RPM_ARCH})
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# Nothing is dynamic, so there is nothing to require beyond rpm's own features.
set(CPACK_RPM_PACKAGE_AUTOREQPROV OFF)
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1
    /usr/share/licenses)
# The build time and every file time come from SOURCE_DATE_EPOCH, the build host is a fixed word,
# and no /usr/lib/.build-id links are added: two builds of one commit give the same package.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1")

set(CPACK_POST_BUILD_SCRIPTS ${_packaging}/sort-archive.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/LibraryPackages.cmake)

# The PostgreSQL extension's package, when the extension is built (src/postgresql): it needs the
# server it extends, and the shared libraries its module links (dpkg-shlibdeps finds which).
if(NODESTAMP_PG_PACKAGE)
  set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_NAME ${NODESTAMP_PG_PACKAGE})
  set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_SECTION database)
  set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_DEPENDS "postgresql-${NODESTAMP_PG_MAJOR}")
  set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_POSTGRESQL_DESCRIPTION
      "The PostgreSQL extension nodestamp brings a type for machine fingerprints,
with B-tree, hash and GIN operator classes, and functions that decode and
compare fingerprints and match, group and count an inventory kept in a table,
with the answers of nodestamp-inspect.")
endif()

# Everything the packages hold that a build makes; cpack builds it first
# (cmake/packaging/CPackOptions.cmake.in), so packaging works from any state of the build tree.
# cpack also runs the build tool's "preinstall" target, for every generator and every project it
# installs: behind "all", that walks every target of the tree again, four times a run (with
# Makefiles, three quarters of cpack's time). So the install targets do not build "all" first;
# "cmake --install" never builds anyway: build, then install.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(nodestamp_package_inputs)
add_dependencies(nodestamp_package_inputs nodestamp nodestamp-inspect nodestamp_man
                 nodestamp_changelog nodestamp_sbom nodestamp_shared nodestamp_static nodestamp_man3
                 nodestamp_library_sbom nodestamp_symbols)
if(TARGET nodestamp_postgresql)
  add_dependencies(nodestamp_package_inputs nodestamp_postgresql nodestamp_postgresql_sbom)
endif()

include(CPack)

if(NODESTAMP_BUILD_TESTS AND NOT NODESTAMP_SANITIZE)
  # Builds the three packages, checks their metadata, unpacks each into a scratch root and runs
  # what it installed. Not part of the sanitizer build: that binary is dynamic and never packaged.
  add_test(NAME packages
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/package_test.sh
                   ${CMAKE_CURRENT_BINARY_DIR} ${NODESTAMP_DEB_ARCH} ${NODESTAMP_RPM_ARCH}
                   ${NODESTAMP_EMULATOR})
  # cpack on a tree whose packaging files are gone makes them again.
  add_test(NAME packages_any_state
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/any_state_test.sh
                   ${CMAKE_CURRENT_BINARY_DIR} ${NODESTAMP_DEB_ARCH})
  # Both package the build tree, which the second changes, and capi_consumers installs it; the
  # PostgreSQL extension's package test (src/postgresql) packages it too, and only the second, which
  # removes files the packages hold, must not run beside it.
  set_tests_properties(packages PROPERTIES TIMEOUT 300 RESOURCE_LOCK build_tree_install)
  set_tests_properties(packages_any_state PROPERTIES
                       TIMEOUT 300 RESOURCE_LOCK "build_tree_install;build_tree_packaging")
endif()
