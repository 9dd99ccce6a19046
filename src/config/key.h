// The namespace key setting: the HMAC key of every digest, compiled in at build time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "domain/error.h"

namespace nodestamp::config {

// Decodes hexadecimal digits of either case into bytes. The error names the fault, never the text.
[[nodiscard]] Result<std::vector<std::uint8_t>> DecodeHex(std::string_view text);

// Decodes the configured key text (NODESTAMP_NAMESPACE_KEY, 64 hexadecimal digits). A text that is
// not valid hexadecimal is a fault of the build: the process stops at once with the decoder's
// message on standard error.
std::vector<std::uint8_t> NamespaceKey();

// NamespaceKey() for a given key text; exposed so the failure path can be tested.
std::vector<std::uint8_t> NamespaceKeyFrom(std::string_view text);

}  // namespace nodestamp::config
