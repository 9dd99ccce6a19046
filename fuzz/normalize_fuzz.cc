// Feeds arbitrary bytes to every normalizer. Whatever the input, a normalizer must not crash or
// hang, and a text it accepts is well-formed UTF-8 (no ill-formed byte survives) made only of the
// characters its kind of identifier allows:
//   UUID             8-4-4-4-12 upper-case hexadecimal digits, neither all 0 nor all F;
//   machine ID       an even number, at least 16, of upper-case hexadecimal digits;
//   MAC              12 upper-case hexadecimal digits, not all 0 or all F, no group address;
//   serial, value    no NUL, no tab, line feed, form feed or carriage return, no two spaces in a
//                    row, never empty;
//   namespaced       the trimmed, upper-cased namespace, ":", then a value as above;
//   TPM key          "TPM_EK:" and two upper-case hexadecimal digits per byte, exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "domain/fingerprint/normalize.h"
#include "domain/fingerprint/unicode/unicode.h"

namespace {

using nodestamp::Result;

void require(bool condition) {
  if (!condition) std::abort();
}

bool wellFormed(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto d = nodestamp::unicode::DecodeUtf8(text, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

bool upperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool allUpperHex(std::string_view text) {
  for (const char c : text) {
    if (!upperHex(c)) return false;
  }
  return true;
}

int hexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The accepted text, well-formed, or nullptr when the normalizer refused.
const std::string* accepted(const Result<std::string>& result) {
  if (!result) return nullptr;
  require(wellFormed(*result));
  return &*result;
}

void checkUUID(std::string_view raw) {
  const auto result = nodestamp::NormalizeUUID(raw);
  const std::string* uuid = accepted(result);
  if (uuid == nullptr) return;
  require(uuid->size() == 36);
  for (std::size_t i = 0; i < uuid->size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    require(dash ? (*uuid)[i] == '-' : upperHex((*uuid)[i]));
  }
  require(*uuid != "00000000-0000-0000-0000-000000000000");
  require(*uuid != "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF");
}

void checkMachineID(std::string_view raw) {
  const auto result = nodestamp::NormalizeMachineID(raw);
  const std::string* id = accepted(result);
  if (id == nullptr) return;
  require(id->size() >= 16 && id->size() % 2 == 0);
  require(allUpperHex(*id));
}

void checkMAC(std::string_view raw) {
  const auto result = nodestamp::NormalizeMAC(raw);
  const std::string* mac = accepted(result);
  if (mac == nullptr) return;
  require(mac->size() == 12 && allUpperHex(*mac));
  require(*mac != "000000000000" && *mac != "FFFFFFFFFFFF");
  require((hexValue((*mac)[1]) & 0x01) == 0);
}

// A value after the collapse of ASCII white-space runs.
void requireCollapsed(std::string_view text) {
  require(!text.empty());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    require(c != '\0' && c != '\t' && c != '\n' && c != '\f' && c != '\r');
    require(!(c == ' ' && i + 1 < text.size() && text[i + 1] == ' '));
  }
}

void checkSerial(std::string_view raw) {
  const auto result = nodestamp::NormalizeSerial(raw);
  const std::string* serial = accepted(result);
  if (serial == nullptr) return;
  requireCollapsed(*serial);
}

void checkNamespaced(std::string_view name_space, std::string_view value) {
  const auto result = nodestamp::NormalizeNamespaced(name_space, value);
  const std::string* text = accepted(result);
  if (text == nullptr) return;
  const std::string prefix =
      nodestamp::unicode::Uppercase(nodestamp::unicode::TrimWhiteSpace(name_space)) + ":";
  require(prefix.size() > 1);
  require(std::string_view(*text).starts_with(prefix));
  requireCollapsed(std::string_view(*text).substr(prefix.size()));
}

void checkTPMPublicKey(const std::uint8_t* data, std::size_t size) {
  const auto key = nodestamp::NormalizeTPMPublicKey({data, size});
  if (size == 0) {
    require(!key && key.error().message() == "TPM endorsement public key is empty");
    return;
  }
  require(key.has_value());
  require(key->size() == 7 + 2 * size && key->starts_with("TPM_EK:"));
  for (std::size_t i = 0; i < size; ++i) {
    const char high = (*key)[7 + 2 * i];
    const char low = (*key)[8 + 2 * i];
    require(upperHex(high) && upperHex(low));
    require(hexValue(high) * 16 + hexValue(low) == data[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkUUID(text);
  checkMachineID(text);
  checkMAC(text);
  checkSerial(text);
  // The first byte chooses where the namespace ends and the value begins.
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  checkNamespaced(text.substr(0, cut), text.substr(cut));
  checkTPMPublicKey(data, size);
  return 0;
}
