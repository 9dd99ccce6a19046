// Normalizers: each turns one raw identifier, as read from the machine, into the exact text that is
// digested, or fails with a fixed message. They are pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "domain/error.h"

namespace nodestamp {

[[nodiscard]] Result<std::string> NormalizeUUID(std::string_view raw);
[[nodiscard]] Result<std::string> NormalizeMachineID(std::string_view raw);
[[nodiscard]] Result<std::string> NormalizeNamespaced(std::string_view name_space,
                                                      std::string_view value);
[[nodiscard]] Result<std::string> NormalizeMAC(std::string_view raw);
[[nodiscard]] Result<std::string> NormalizeSerial(std::string_view raw);
[[nodiscard]] Result<std::string> NormalizeTPMPublicKey(std::span<const std::uint8_t> raw);

namespace normalize_internal {

// Removes NUL bytes, trims Unicode white space at both ends and applies NFKC; keeps letter case.
std::string commonNormalize(std::string_view text);

// True when the trimmed, upper-cased text is one of the firmware placeholders or the nil UUIDs.
bool isRejected(std::string_view text);

}  // namespace normalize_internal
}  // namespace nodestamp
