/*
 * Turns a fingerprint operand into compact text and decodes it. Load takes standard input for "-",
 * the operand itself when it starts with "QX", and a file otherwise. ReadBounded caps every read,
 * and LoadAndDecode passes any load or decode failure on unchanged.
 */
#include "cmd/nodestamp-inspect/fingerprint_operand.h"

#include <cerrno>
#include <cstring>

#include "inspect/decode.h"

namespace nodestamp::inspectcmd {
namespace {

// Reads at most one compact text and its line feed; more is refused unread.
Result<std::string> ReadBounded(std::FILE* file, std::string_view name) {
  constexpr std::size_t kLimit = inspect::kMaxCompactText + 1;
  // The buffer holds one byte more than the text plus its line feed. A single fread that fills it
  // to kLimit + 1 shows the input is too long, and the rest is never read.
  std::string text(kLimit + 1, '\0');
  errno = 0;
  const std::size_t got = std::fread(text.data(), 1, text.size(), file);
  if (std::ferror(file)) {
    const int saved = errno;
    return Fail("read " + std::string(name) + ": " +
                (saved != 0 ? std::strerror(saved) : "read error"));
  }
  if (got > kLimit) return Fail(std::string(name) + ": too long for a compact fingerprint text");
  text.resize(got);
  // Only one trailing line feed is dropped; a carriage return or a second line feed stays and
  // reaches Decode.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

Result<std::string> Load(std::string_view operand, std::FILE* in) {
  if (operand == "-") return ReadBounded(in, "standard input");
  if (operand.starts_with("QX")) return std::string(operand);
  const std::string path(operand);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return Fail("cannot open " + path + ": " + std::strerror(errno));
  auto text = ReadBounded(file, path);
  std::fclose(file);
  return text;
}

}  // namespace

Result<Loaded> LoadAndDecode(std::string_view operand, std::FILE* in) {
  auto text = Load(operand, in);
  if (!text) return std::unexpected(std::move(text.error()));
  auto decoded = Decode(*text);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return Loaded{std::move(*text), std::move(*decoded)};
}

}  // namespace nodestamp::inspectcmd
