# The namespace key: the HMAC key of every digest, compiled into the binary. Every installation
# whose fingerprints are compared must be built with the same key. The key text is checked here,
# at configure time, and never printed.
set(NODESTAMP_DEVELOPMENT_KEY "6e6f64657374616d702d6465762d6b65792d6e6f742d666f722d6465706c6f79")
set(NODESTAMP_NAMESPACE_KEY "${NODESTAMP_DEVELOPMENT_KEY}" CACHE STRING
    "Namespace key: 64 hexadecimal digits (32 bytes)")
mark_as_advanced(NODESTAMP_NAMESPACE_KEY)

string(LENGTH "${NODESTAMP_NAMESPACE_KEY}" _nodestamp_key_length)
math(EXPR _nodestamp_key_odd "${_nodestamp_key_length} % 2")
if(NOT NODESTAMP_NAMESPACE_KEY MATCHES "^[0-9A-Fa-f]*$" OR _nodestamp_key_odd)
  message(FATAL_ERROR
    "NODESTAMP_NAMESPACE_KEY is not valid hexadecimal: it must be 64 hexadecimal digits "
    "(an even number of the characters 0-9, a-f, A-F)")
endif()
if(NODESTAMP_NAMESPACE_KEY STREQUAL NODESTAMP_DEVELOPMENT_KEY)
  message(WARNING
    "NODESTAMP_NAMESPACE_KEY is the public development key: fingerprints made by this build are "
    "not fit for deployment. Configure with -DNODESTAMP_NAMESPACE_KEY=<64 hex digits>.")
elseif(NOT _nodestamp_key_length EQUAL 64)
  message(WARNING
    "NODESTAMP_NAMESPACE_KEY has ${_nodestamp_key_length} hexadecimal digits, not 64; "
    "nodestamp refuses a key shorter than 32 bytes at run time.")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/namespace_key_text.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/config/namespace_key_text.h @ONLY)
