# Writes a software bill of materials, an SPDX 2.3 JSON document: nodestamp (the programs or the
# library) and every library linked into its binaries, each with the exact version of the
# Debian package that supplied its archive on this build machine (dpkg -S on the archive the
# compiler links, then dpkg-query), its licence and its relationship to nodestamp. Run in script
# mode at build time:
#
#   cmake -DCOMPILER=g++ -DNAME=nodestamp -DVERSION=0.1.0 -DEPOCH=<seconds> -DOUTPUT=<file>
#         [-DPURPOSE=LIBRARY] [-DDYNAMIC=glibc] -P sbom.cmake
#
# PURPOSE is what the binaries are (APPLICATION unless given); DYNAMIC lists the libraries they
# link dynamically (none unless given), every other one is linked statically.
# The document depends on nothing but these inputs and the package database, so two builds of one
# commit on one machine write the same bytes.

# name; SPDX identifier suffix; archive the compiler links; SPDX licence expression; supplier.
set(_components
    "glibc|glibc|libc.a|LGPL-2.1-or-later|The GNU C Library project"
    "libstdc++|libstdcxx|libstdc++.a|GPL-3.0-or-later WITH GCC-exception-3.1|The GCC project"
    "libgcc|libgcc|libgcc.a|GPL-3.0-or-later WITH GCC-exception-3.1|The GCC project"
    "libsodium|libsodium|libsodium.a|ISC|Frank Denis"
    "zstd|zstd|libzstd.a|BSD-3-Clause OR GPL-2.0-only|Meta Platforms, Inc.")

cmake_policy(VERSION 3.25)
if("${PURPOSE}" STREQUAL "")
  set(PURPOSE APPLICATION)
endif()

function(_sbom_fail message)
  message(FATAL_ERROR "sbom: ${message}")
endfunction()

set(_packages "")
set(_relationships "")
foreach(_entry IN LISTS _components)
  string(REPLACE "|" ";" _fields "${_entry}")
  list(GET _fields 0 _name)
  list(GET _fields 1 _id)
  list(GET _fields 2 _archive)
  list(GET _fields 3 _licence)
  list(GET _fields 4 _supplier)
  execute_process(COMMAND ${COMPILER} -print-file-name=${_archive} OUTPUT_VARIABLE _path
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IS_ABSOLUTE "${_path}")
    _sbom_fail("${COMPILER} does not find ${_archive}")
  endif()
  file(REAL_PATH "${_path}" _path)
  execute_process(COMMAND dpkg-query -S "${_path}" OUTPUT_VARIABLE _owner RESULT_VARIABLE _status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT _status EQUAL 0)
    _sbom_fail("no Debian package holds ${_path}")
  endif()
  # "libzstd-dev:amd64: /usr/lib/...": the package, qualified by its architecture.
  string(REGEX REPLACE "\n.*" "" _owner "${_owner}")
  string(REGEX REPLACE ": .*" "" _owner "${_owner}")
  execute_process(COMMAND dpkg-query -W -f=\${Version} "${_owner}" OUTPUT_VARIABLE _version
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE ":.*" "" _debian_name "${_owner}")
  set(_qualifiers "")
  if(_owner MATCHES ":(.+)$")
    set(_qualifiers "?arch=${CMAKE_MATCH_1}")
  endif()
  string(APPEND _packages ",
    {
      \"name\": \"${_name}\",
      \"SPDXID\": \"SPDXRef-Package-${_id}\",
      \"versionInfo\": \"${_version}\",
      \"supplier\": \"Organization: ${_supplier}\",
      \"downloadLocation\": \"NOASSERTION\",
      \"filesAnalyzed\": false,
      \"licenseConcluded\": \"${_licence}\",
      \"licenseDeclared\": \"${_licence}\",
      \"copyrightText\": \"NOASSERTION\",
      \"sourceInfo\": \"${_archive} of the Debian package ${_owner} ${_version}\",
      \"externalRefs\": [
        {
          \"referenceCategory\": \"PACKAGE-MANAGER\",
          \"referenceType\": \"purl\",
          \"referenceLocator\": \"pkg:deb/debian/${_debian_name}@${_version}${_qualifiers}\"
        }
      ]
    }")
  set(_link STATIC_LINK)
  if(_name IN_LIST DYNAMIC)
    set(_link DYNAMIC_LINK)
  endif()
  string(APPEND _relationships ",
    {
      \"spdxElementId\": \"SPDXRef-Package-nodestamp\",
      \"relationshipType\": \"${_link}\",
      \"relatedSpdxElement\": \"SPDXRef-Package-${_id}\"
    }")
endforeach()

string(TIMESTAMP _created "%Y-%m-%dT%H:%M:%SZ" UTC)
if(NOT "${EPOCH}" STREQUAL "")
  set(_saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
  string(TIMESTAMP _created "%Y-%m-%dT%H:%M:%SZ" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${_saved}")
endif()
# The namespace is unique per document content: the digest of everything but itself.
string(SHA256 _digest "${NAME} ${VERSION} ${_created} ${_packages}")

file(WRITE "${OUTPUT}" "{
  \"spdxVersion\": \"SPDX-2.3\",
  \"dataLicense\": \"CC0-1.0\",
  \"SPDXID\": \"SPDXRef-DOCUMENT\",
  \"name\": \"${NAME}-${VERSION}\",
  \"documentNamespace\": \"https://nodestamp.invalid/spdx/${NAME}-${VERSION}-${_digest}\",
  \"creationInfo\": {
    \"created\": \"${_created}\",
    \"creators\": [\"Tool: nodestamp build (cmake/packaging/sbom.cmake)\"]
  },
  \"documentDescribes\": [\"SPDXRef-Package-nodestamp\"],
  \"packages\": [
    {
      \"name\": \"${NAME}\",
      \"SPDXID\": \"SPDXRef-Package-nodestamp\",
      \"versionInfo\": \"${VERSION}\",
      \"supplier\": \"Organization: The nodestamp authors\",
      \"downloadLocation\": \"NOASSERTION\",
      \"filesAnalyzed\": false,
      \"licenseConcluded\": \"Apache-2.0\",
      \"licenseDeclared\": \"Apache-2.0\",
      \"copyrightText\": \"NOASSERTION\",
      \"primaryPackagePurpose\": \"${PURPOSE}\"
    }${_packages}
  ],
  \"relationships\": [
    {
      \"spdxElementId\": \"SPDXRef-DOCUMENT\",
      \"relationshipType\": \"DESCRIBES\",
      \"relatedSpdxElement\": \"SPDXRef-Package-nodestamp\"
    }${_relationships}
  ]
}
")
