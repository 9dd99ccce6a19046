// Feeds arbitrary bytes to every normalizer. Whatever the input, a normalizer must not crash, and a
// text it accepts is well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "domain/fingerprint/normalize.h"
#include "domain/fingerprint/unicode/unicode.h"

namespace {

void RequireWellFormed(const nodestamp::Result<std::string>& result) {
  if (!result) return;
  const std::string& text = *result;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = nodestamp::unicode::DecodeUtf8(text, i);
    if (!d.valid) std::abort();
    i += d.length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RequireWellFormed(nodestamp::NormalizeUUID(text));
  RequireWellFormed(nodestamp::NormalizeMachineID(text));
  RequireWellFormed(nodestamp::NormalizeMAC(text));
  RequireWellFormed(nodestamp::NormalizeSerial(text));
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  RequireWellFormed(nodestamp::NormalizeNamespaced(text.substr(0, cut), text.substr(cut)));
  RequireWellFormed(nodestamp::NormalizeTPMPublicKey({data, size}));
  return 0;
}
