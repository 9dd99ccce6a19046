#include "domain/fingerprint/protect.h"

#include <sodium/crypto_auth_hmacsha256.h>

#include <algorithm>
#include <string>

namespace nodestamp {

Result<Protector> NewProtector(std::span<const std::uint8_t> key) {
  if (key.size() < kMinNamespaceKeyBytes) {
    return Fail("fingerprint namespace key must contain at least 32 bytes");
  }
  return Protector(std::vector<std::uint8_t>(key.begin(), key.end()));
}

// libsodium's HMAC-SHA-256 takes keys of any length and hashes a key longer than the 64-byte block
// first, as RFC 2104 prescribes. Its SHA-256 has no run-time CPU dispatch, so sodium_init() is not
// needed (and its start-up cost is not paid).
::nodestamp::Digest Protector::Digest(SignalType type, std::string_view identifier) const {
  const std::string prefix = "QX1:" + std::to_string(static_cast<unsigned>(type)) + ":";
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(prefix.data()),
                                prefix.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(identifier.data()),
                                identifier.size());
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_final(&state, mac);
  ::nodestamp::Digest digest;
  std::copy_n(mac, digest.bytes.size(), digest.bytes.begin());
  return digest;
}

}  // namespace nodestamp
