// The digest engine: turns one normalized identifier into a Digest under the namespace key.
#pragma once

#include <sodium/crypto_auth_hmacsha256.h>

#include <cstdint>
#include <span>
#include <string_view>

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
  explicit Protector(const crypto_auth_hmacsha256_state& keyed) : keyed(keyed) {}

  // The HMAC's inner and outer SHA-256 states after absorbing the padded key, computed once: each
  // digest starts from a copy, which saves two of the four SHA-256 blocks an HMAC of a short
  // message costs.
  crypto_auth_hmacsha256_state keyed;
};

// Builds a protector keyed with the given key; keys shorter than 32 bytes are refused and longer
// ones are used whole. The protector keeps no copy of the key itself.
[[nodiscard]] Result<Protector> NewProtector(std::span<const std::uint8_t> key);

}  // namespace nodestamp
