# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS): writes the tarball again
# with its members in name order, owned by root, every time SOURCE_DATE_EPOCH's and no time in the
# gzip header, so that it does not depend on the order in which a file system lists a directory.
foreach(_package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _package MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  set(_scratch "${_package}.sort")
  file(REMOVE_RECURSE "${_scratch}")
  file(MAKE_DIRECTORY "${_scratch}")
  execute_process(COMMAND tar -xzf "${_package}" -C "${_scratch}" COMMAND_ERROR_IS_FATAL ANY)
  set(_mtime)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(_mtime "--mtime=@$ENV{SOURCE_DATE_EPOCH}")
  endif()
  execute_process(
    COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner ${_mtime} --format=gnu -cf - .
    COMMAND gzip -9 -n
    WORKING_DIRECTORY "${_scratch}"
    OUTPUT_FILE "${_package}"
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${_scratch}")
endforeach()
