// The digest engine: turns one normalized identifier into a Digest under the namespace key.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "domain/error.h"
#include "domain/fingerprint/types.h"

namespace nodestamp {

inline constexpr std::size_t kMinNamespaceKeyBytes = 32;

class Protector {
 public:
  // Returns the first 16 bytes of HMAC-SHA-256(key, "QX1:<type>:<identifier>").
  ::nodestamp::Digest Digest(SignalType type, std::string_view identifier) const;

 private:
  friend Result<Protector> NewProtector(std::span<const std::uint8_t> key);
  explicit Protector(std::vector<std::uint8_t> key) : key(std::move(key)) {}

  std::vector<std::uint8_t> key;  // a private copy, never changed after construction
};

// Builds a protector holding its own copy of the key; keys shorter than 32 bytes are refused and
// longer ones are used whole.
[[nodiscard]] Result<Protector> NewProtector(std::span<const std::uint8_t> key);

}  // namespace nodestamp
