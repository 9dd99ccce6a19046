# libnodestamp: link settings, package files and installation. Included after cmake/Release.cmake.
#
# The shared library carries its own copies of libstdc++, libgcc, libsodium and libzstd, linked
# from their static archives (Debian builds them position-independent) and hidden: the version
# script exports the nodestamp_ functions alone and --exclude-libs keeps every archive's symbols
# out of the dynamic table, so a host program with its own copies of these libraries never clashes
# with them, and the compressor behind the compact text is the one this build pinned.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The layers are linked into a shared object, so they are compiled position-independent, and so is
# the program's entry, which the static-pie program links beside them.
set_target_properties(${NODESTAMP_LAYERS} nodestamp_entry PROPERTIES POSITION_INDEPENDENT_CODE ON)

set(_nodestamp_map ${PROJECT_SOURCE_DIR}/src/capi/nodestamp.map)
set_target_properties(nodestamp_shared PROPERTIES NODESTAMP_STATIC_LINK ON
                                                  LINK_DEPENDS ${_nodestamp_map})
target_link_options(nodestamp_shared PRIVATE -static-libstdc++ -static-libgcc
                    -Wl,--version-script=${_nodestamp_map} -Wl,--exclude-libs,ALL
                    -Wl,--gc-sections -Wl,--as-needed -Wl,-O1 -Wl,-z,relro,-z,now)
if(NOT NODESTAMP_SANITIZE AND NOT NODESTAMP_FUZZ)
  # Every symbol the library needs is resolved at link time (the sanitizer runtimes are not).
  target_link_options(nodestamp_shared PRIVATE -Wl,--no-undefined)
endif()

# pkg-config and CMake package files find their prefix from where they are installed, so a tree
# installed with "cmake --install --prefix DIR" works wherever it lands. Writes both for a library
# directory into out, and sets NODESTAMP_PKGCONFIG_DIR and NODESTAMP_CMAKE_DIR, where they go,
# in the caller's scope; cmake/LibraryPackages.cmake makes them for each package layout.
function(nodestamp_package_files libdir out)
  set(CMAKE_INSTALL_LIBDIR ${libdir})  # for the templates, in this function only
  set(NODESTAMP_PKGCONFIG_DIR ${libdir}/pkgconfig)
  set(NODESTAMP_CMAKE_DIR ${libdir}/cmake/nodestamp)
  file(RELATIVE_PATH NODESTAMP_PC_TO_PREFIX /prefix/${NODESTAMP_PKGCONFIG_DIR} /prefix)
  # libdir and includedir from the file's own directory too: "pkg-config --define-prefix" replaces
  # prefix by the directory above the one above pkgconfig/, which is not it in a multiarch layout.
  file(RELATIVE_PATH NODESTAMP_PC_TO_LIBDIR /prefix/${NODESTAMP_PKGCONFIG_DIR} /prefix/${libdir})
  file(RELATIVE_PATH NODESTAMP_PC_TO_INCLUDEDIR /prefix/${NODESTAMP_PKGCONFIG_DIR}
       /prefix/${CMAKE_INSTALL_INCLUDEDIR})
  file(RELATIVE_PATH NODESTAMP_CMAKE_TO_PREFIX /prefix/${NODESTAMP_CMAKE_DIR} /prefix)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/nodestamp.pc.in ${out}/nodestamp.pc @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/nodestampConfig.cmake.in ${out}/nodestampConfig.cmake
                 @ONLY)
  set(NODESTAMP_PKGCONFIG_DIR ${NODESTAMP_PKGCONFIG_DIR} PARENT_SCOPE)
  set(NODESTAMP_CMAKE_DIR ${NODESTAMP_CMAKE_DIR} PARENT_SCOPE)
endfunction()
nodestamp_package_files(${CMAKE_INSTALL_LIBDIR} ${CMAKE_CURRENT_BINARY_DIR}/library)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/library/nodestampConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)

# The manual page of the C interface, compressed as Debian installs it.
set(_nodestamp_man3 ${CMAKE_CURRENT_BINARY_DIR}/docs/nodestamp.3.gz)
add_custom_command(
  OUTPUT ${_nodestamp_man3}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/docs
  COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/docs/nodestamp.3
          ${_nodestamp_man3}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/nodestamp.3
  COMMENT "Compressing the manual page nodestamp.3"
  VERBATIM)
add_custom_target(nodestamp_man3 ALL DEPENDS ${_nodestamp_man3})

# The Development component: libraries, package files and the manual page; the headers are
# installed with the others by cmake/Packaging.cmake.
install(TARGETS nodestamp_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT Development NAMELINK_COMPONENT Development)
install(FILES ${NODESTAMP_ARCHIVE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/library/nodestamp.pc
        DESTINATION ${NODESTAMP_PKGCONFIG_DIR} COMPONENT Development)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/library/nodestampConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/library/nodestampConfigVersion.cmake
        DESTINATION ${NODESTAMP_CMAKE_DIR} COMPONENT Development)
install(FILES ${_nodestamp_man3} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT Development)
