# The OCI image of the programs (deploy/container/Containerfile): the target nodestamp_image builds
# it with buildah into packages/nodestamp-<version>-<arch>.oci.tar, beside the packages that cpack
# makes there, with the stripped programs, LICENSE and the software bill of materials. Not part of
# ALL, since it needs buildah and root: scripts/image.sh installs the one and is run as the other.
# Included after Packaging.cmake, whose bill of materials it takes.

set(NODESTAMP_IMAGE_SOURCE "https://nodestamp.invalid/nodestamp"
    CACHE STRING "The org.opencontainers.image.source label of the image")

# Only the static programs belong in an image from scratch.
if(NOT NODESTAMP_STATIC_PIE)
  return()
endif()

set(NODESTAMP_IMAGE_REVISION "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD
                  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                  OUTPUT_VARIABLE NODESTAMP_IMAGE_REVISION
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

set(NODESTAMP_IMAGE
    ${CMAKE_CURRENT_BINARY_DIR}/packages/${PROJECT_NAME}-${PROJECT_VERSION}-${NODESTAMP_DEB_ARCH}.oci.tar)
add_custom_target(nodestamp_image
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/deploy/container/build-image.sh ${NODESTAMP_IMAGE}
          ${NODESTAMP_DEB_ARCH} ${PROJECT_VERSION} "${NODESTAMP_SOURCE_DATE_EPOCH}"
          "${NODESTAMP_IMAGE_REVISION}" "${NODESTAMP_IMAGE_SOURCE}" ${CMAKE_STRIP}
          $<TARGET_FILE:nodestamp> $<TARGET_FILE:nodestamp-inspect>
          ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${_sbom}
  COMMENT "Building the OCI image ${PROJECT_NAME}-${PROJECT_VERSION}-${NODESTAMP_DEB_ARCH}.oci.tar"
  VERBATIM)
add_dependencies(nodestamp_image nodestamp nodestamp-inspect nodestamp_sbom)
