# The namespace key: the HMAC key of every digest, compiled into the binary. Every installation
# whose fingerprints are compared must be built with the same key. The key comes from
# NODESTAMP_NAMESPACE_KEY_FILE (a file, so that it stays out of the process list and the shell
# history) or NODESTAMP_NAMESPACE_KEY; it is checked here, at configure time, and never printed.
#
# The executables hold the key only masked: each byte is XORed with a byte of a mask stream
# derived from the key by SHA-256, so neither the key's hexadecimal text nor its raw bytes appear in
# them, and two builds with the same key stay byte-identical. This keeps the key from casual
# discovery (strings, grep); it does not keep it from anyone who reads the program's code.
set(NODESTAMP_DEVELOPMENT_KEY "6e6f64657374616d702d6465762d6b65792d6e6f742d666f722d6465706c6f79")
set(NODESTAMP_NAMESPACE_KEY "${NODESTAMP_DEVELOPMENT_KEY}" CACHE STRING
    "Namespace key: 64 hexadecimal digits (32 bytes)")
mark_as_advanced(NODESTAMP_NAMESPACE_KEY)
set(NODESTAMP_NAMESPACE_KEY_FILE "" CACHE FILEPATH
    "File holding the namespace key: 64 hexadecimal digits, one optional line feed")

if(NODESTAMP_NAMESPACE_KEY_FILE)
  set(_nodestamp_key_file "${NODESTAMP_NAMESPACE_KEY_FILE}")
  if(NOT NODESTAMP_NAMESPACE_KEY STREQUAL NODESTAMP_DEVELOPMENT_KEY)
    message(FATAL_ERROR
      "NODESTAMP_NAMESPACE_KEY and NODESTAMP_NAMESPACE_KEY_FILE are both set: set only one "
      "(a key left in the cache is removed with -UNODESTAMP_NAMESPACE_KEY)")
  endif()
  if(NOT EXISTS "${_nodestamp_key_file}")
    message(FATAL_ERROR "NODESTAMP_NAMESPACE_KEY_FILE: ${_nodestamp_key_file} does not exist")
  endif()
  if(IS_DIRECTORY "${_nodestamp_key_file}")
    message(FATAL_ERROR "NODESTAMP_NAMESPACE_KEY_FILE: ${_nodestamp_key_file} is a directory")
  endif()
  set(_nodestamp_key_file_fault
    "NODESTAMP_NAMESPACE_KEY_FILE: ${_nodestamp_key_file} must hold 64 hexadecimal digits and "
    "at most one line feed after them")
  file(SIZE "${_nodestamp_key_file}" _nodestamp_key_file_size)
  if(_nodestamp_key_file_size GREATER 65)
    message(FATAL_ERROR ${_nodestamp_key_file_fault})
  endif()
  # Read as hexadecimal so that no byte of the file, whatever it is, can reach a message.
  file(READ "${_nodestamp_key_file}" _nodestamp_key_file_hex HEX)
  # 64 bytes that are each an ASCII hexadecimal digit, then at most one line feed.
  string(REGEX REPLACE "0a$" "" _nodestamp_key_digits_hex "${_nodestamp_key_file_hex}")
  string(LENGTH "${_nodestamp_key_digits_hex}" _nodestamp_key_digits_length)
  if(NOT _nodestamp_key_digits_length EQUAL 128
     OR NOT _nodestamp_key_digits_hex MATCHES "^(3[0-9]|4[1-6]|6[1-6])+$")
    message(FATAL_ERROR ${_nodestamp_key_file_fault})
  endif()
  file(READ "${_nodestamp_key_file}" _nodestamp_key)
  string(SUBSTRING "${_nodestamp_key}" 0 64 _nodestamp_key)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_nodestamp_key_file}")
  endif()
  set(_nodestamp_key_source NODESTAMP_NAMESPACE_KEY_FILE)
else()
  set(_nodestamp_key "${NODESTAMP_NAMESPACE_KEY}")
  set(_nodestamp_key_source NODESTAMP_NAMESPACE_KEY)
endif()

string(LENGTH "${_nodestamp_key}" _nodestamp_key_length)
math(EXPR _nodestamp_key_odd "${_nodestamp_key_length} % 2")
if(NOT _nodestamp_key MATCHES "^[0-9A-Fa-f]*$" OR _nodestamp_key_odd)
  message(FATAL_ERROR
    "NODESTAMP_NAMESPACE_KEY is not valid hexadecimal: it must be 64 hexadecimal digits "
    "(an even number of the characters 0-9, a-f, A-F)")
endif()
string(TOLOWER "${_nodestamp_key}" _nodestamp_key)
if(_nodestamp_key STREQUAL NODESTAMP_DEVELOPMENT_KEY)
  message(WARNING
    "${_nodestamp_key_source} is the public development key: fingerprints made by this build are "
    "not fit for deployment. Configure with -DNODESTAMP_NAMESPACE_KEY_FILE=<file of 64 hex "
    "digits> or -DNODESTAMP_NAMESPACE_KEY=<64 hex digits>.")
elseif(NOT _nodestamp_key_length EQUAL 64)
  message(WARNING
    "NODESTAMP_NAMESPACE_KEY has ${_nodestamp_key_length} hexadecimal digits, not 64; "
    "nodestamp refuses a key shorter than 32 bytes at run time.")
endif()

# The mask stream: SHA-256 of a label, the block number and the key, block after block.
math(EXPR _nodestamp_key_bytes "${_nodestamp_key_length} / 2")
set(_nodestamp_mask_stream "")
set(_nodestamp_mask_block 0)
string(LENGTH "${_nodestamp_mask_stream}" _nodestamp_mask_length)
while(_nodestamp_mask_length LESS _nodestamp_key_length)
  string(SHA256 _nodestamp_mask_digest
         "nodestamp namespace key mask ${_nodestamp_mask_block} ${_nodestamp_key}")
  string(APPEND _nodestamp_mask_stream "${_nodestamp_mask_digest}")
  math(EXPR _nodestamp_mask_block "${_nodestamp_mask_block} + 1")
  string(LENGTH "${_nodestamp_mask_stream}" _nodestamp_mask_length)
endwhile()
set(NODESTAMP_MASKED_KEY_BYTES "")
set(NODESTAMP_KEY_MASK_BYTES "")
if(_nodestamp_key_bytes GREATER 0)
  math(EXPR _nodestamp_last_byte "${_nodestamp_key_bytes} - 1")
  foreach(_nodestamp_i RANGE ${_nodestamp_last_byte})
    math(EXPR _nodestamp_offset "${_nodestamp_i} * 2")
    string(SUBSTRING "${_nodestamp_key}" ${_nodestamp_offset} 2 _nodestamp_key_byte)
    string(SUBSTRING "${_nodestamp_mask_stream}" ${_nodestamp_offset} 2 _nodestamp_mask_byte)
    math(EXPR _nodestamp_masked_byte "0x${_nodestamp_key_byte} ^ 0x${_nodestamp_mask_byte}"
         OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND NODESTAMP_MASKED_KEY_BYTES "${_nodestamp_masked_byte}, ")
    string(APPEND NODESTAMP_KEY_MASK_BYTES "0x${_nodestamp_mask_byte}, ")
  endforeach()
endif()
set(NODESTAMP_KEY_BYTE_COUNT ${_nodestamp_key_bytes})

configure_file(${CMAKE_CURRENT_LIST_DIR}/namespace_key_masked.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/config/namespace_key_masked.h @ONLY)
# The key text itself goes only where the tests look for it, never into a shipped program.
set(NODESTAMP_NAMESPACE_KEY_TEXT "${_nodestamp_key}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/namespace_key_text.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated-test/config/namespace_key_text.h @ONLY)
