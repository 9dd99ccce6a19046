#include "domain/fingerprint/protect.h"

#include <algorithm>
#include <charconv>

namespace nodestamp {

// libsodium's HMAC-SHA-256 takes keys of any length and hashes a key longer than the 64-byte block
// first, as RFC 2104 prescribes. Its SHA-256 has no run-time CPU dispatch, so sodium_init() is not
// needed (and its start-up cost is not paid).
Result<Protector> NewProtector(std::span<const std::uint8_t> key) {
  if (key.size() < kMinNamespaceKeyBytes) {
    return Fail("fingerprint namespace key must contain at least 32 bytes");
  }
  crypto_auth_hmacsha256_state keyed;
  crypto_auth_hmacsha256_init(&keyed, key.data(), key.size());
  return Protector(keyed);
}

::nodestamp::Digest Protector::Digest(SignalType type, std::string_view identifier) const {
  // "QX1:" and the type in decimal (at most three digits) and ":".
  char prefix[8] = {'Q', 'X', '1', ':'};
  char* end = std::to_chars(prefix + 4, prefix + sizeof prefix - 1, unsigned{type}).ptr;
  *end++ = ':';
  crypto_auth_hmacsha256_state state = keyed;
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(prefix),
                                static_cast<unsigned long long>(end - prefix));
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(identifier.data()),
                                identifier.size());
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_final(&state, mac);
  ::nodestamp::Digest digest;
  std::copy_n(mac, digest.bytes.size(), digest.bytes.begin());
  return digest;
}

}  // namespace nodestamp
