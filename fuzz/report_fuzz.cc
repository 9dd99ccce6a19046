// Renders the full JSON report of an arbitrary fingerprint and encoded form (any codes, digests in
// any order, any bytes as the compact text) and reads it back with a strict RFC 8259 reader that
// admits no white space. The report must parse, hold exactly the members "v", "p", "a", "f", "h",
// "s" and per signal "t", "c", "x" in that order, carry the codes as plain numbers, the compact
// text byte for byte, the hash as 64 upper-case hexadecimal digits and each signal's digests as
// sorted upper-case hexadecimal texts. Raw bytes from 0x80 up are let through by the reader, so a
// compact text that is not UTF-8 still has to come back byte for byte.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "application/service/report.h"
#include "domain/fingerprint/types.h"
#include "fuzz_input.h"

namespace {

using nodestamp::Digest;
using nodestamp::Fingerprint;
using nodestamp::Signal;

using nodestamp::fuzzing::reader;
using nodestamp::fuzzing::require;

// A parsed JSON value; only the fields its kind uses are filled. Every literal (true, false, null)
// becomes the default value of kind Literal and keeps nothing, so a check that expects a number or
// a string fails on any of them. An object keeps its members in text order, so member() can check
// positions as well as names.
struct value {
  enum kind { Number, String, Array, Object, Literal } kind = Literal;
  unsigned long number = 0;
  std::string text;
  std::vector<value> items;        // an array's elements, or an object's member values
  std::vector<std::string> names;  // an object's member names
};

// A strict reader: no white space anywhere, numbers as unsigned integers only.
class jsonReader {
 public:
  explicit jsonReader(std::string_view text) : text_(text) {}

  // Parses one value, then requires that nothing follows it: a trailing line feed or space after
  // the report aborts, as any other extra byte does.
  value document() {
    value v = parseValue();
    require(offset_ == text_.size());
    return v;
  }

 private:
  // Gives '\0' past the end so look-ahead checks simply fail there; next() instead aborts when the
  // text runs out.
  char peek() const { return offset_ < text_.size() ? text_[offset_] : '\0'; }
  char next() {
    require(offset_ < text_.size());
    return text_[offset_++];
  }
  void expect(char c) { require(next() == c); }

  // The first byte chooses the value's kind; white space, '-' or any other byte has no branch and
  // aborts. A literal is matched as a prefix, so "nullx" takes "null" and leaves 'x' for the
  // caller to reject.
  value parseValue() {
    const char c = peek();
    if (c == '{') return parseObject();
    if (c == '[') return parseArray();
    if (c == '"') return value{value::String, 0, parseString(), {}, {}};
    if (c >= '0' && c <= '9') return parseNumber();
    for (const std::string_view literal : {"true", "false", "null"}) {
      if (text_.substr(offset_).starts_with(literal)) {
        offset_ += literal.size();
        return value{};
      }
    }
    std::abort();
  }

  // A leading 0 is taken alone, so "01" fails the check below; other digits accumulate, e.g. "255"
  // gives 2, 25, 255. The cap below 1000000 keeps the value from overflowing and is far above the
  // one-byte codes the report carries.
  value parseNumber() {
    value v{value::Number, 0, {}, {}, {}};
    if (peek() == '0') {
      ++offset_;
    } else {
      while (peek() >= '0' && peek() <= '9') {
        v.number = v.number * 10 + static_cast<unsigned>(next() - '0');
        require(v.number < 1000000);
      }
    }
    // Rejects fractions, exponents and a digit left after a lone leading zero.
    require(peek() != '.' && peek() != 'e' && peek() != 'E' && !(peek() >= '0' && peek() <= '9'));
    return v;
  }

  // Reads exactly four hexadecimal digits of either case: OR-ing 0x20 folds 'A' to 'F' onto 'a' to
  // 'f', so "00E9" and "00e9" both give 0xE9.
  unsigned hex4() {
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = next();
      unsigned digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
      } else {
        std::abort();
      }
      code = code * 16 + digit;
    }
    return code;
  }

  // Encodes a code point as one to four UTF-8 bytes; e.g. 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29
  // = 0xA9. The largest input is 0x10FFFF, from a surrogate pair.
  static void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | code >> 6));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | code >> 12));
      out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | code >> 18));
      out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // Bytes below 0x20 must arrive escaped; bytes from 0x80 up are copied unchecked, which is what
  // lets a compact text that is not UTF-8 come back byte for byte.
  std::string parseString() {
    expect('"');
    std::string out;
    for (;;) {
      const auto c = static_cast<unsigned char>(next());
      if (c == '"') return out;
      require(c >= 0x20);
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      const char e = next();
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          unsigned code = hex4();
          if (code >= 0xD800 && code < 0xDC00) {
            expect('\\');
            expect('u');
            const unsigned low = hex4();
            require(low >= 0xDC00 && low < 0xE000);
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else {
            // A low surrogate with no high one before it is refused.
            require(code < 0xDC00 || code >= 0xE000);
          }
          appendUtf8(out, code);
          break;
        }
        default:
          std::abort();
      }
    }
  }

  // After each element the consumed byte must be ']' or ','; a trailing comma as in "[1,]" aborts
  // because parseValue has no branch for ']'.
  value parseArray() {
    expect('[');
    value v{value::Array, 0, {}, {}, {}};
    if (peek() == ']') {
      ++offset_;
      return v;
    }
    for (;;) {
      v.items.push_back(parseValue());
      if (next() == ']') return v;
      require(text_[offset_ - 1] == ',');
    }
  }

  // Member names go through parseString, so an unquoted name aborts at its opening quote; repeated
  // names are kept, not rejected.
  value parseObject() {
    expect('{');
    value v{value::Object, 0, {}, {}, {}};
    if (peek() == '}') {
      ++offset_;
      return v;
    }
    for (;;) {
      std::string name = parseString();
      expect(':');
      v.names.push_back(std::move(name));
      v.items.push_back(parseValue());
      if (next() == '}') return v;
      require(text_[offset_ - 1] == ',');
    }
  }

  std::string_view text_;
  std::size_t offset_ = 0;
};

// Checks the member's position as well as its name, so a report holding the right members in
// another order fails.
const value& member(const value& object, std::size_t index, std::string_view name) {
  require(object.kind == value::Object && index < object.names.size());
  require(object.names[index] == name);
  return object.items[index];
}

void requireNumber(const value& v, unsigned want) {
  require(v.kind == value::Number && v.number == want);
}

void requireString(const value& v, std::string_view want) {
  require(v.kind == value::String && v.text == want);
}

// Two upper-case digits per byte; the three-byte buffer leaves room for the NUL that snprintf
// writes.
std::string upperHex(const std::uint8_t* bytes, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    out.append(two, 2);
  }
  return out;
}

}  // namespace

// Builds a fingerprint from the input bytes; every code is one byte, so each fits well under the
// reader's number cap.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reader in(data, size);
  Fingerprint fp;
  fp.Version = in.byte();
  fp.Platform = in.byte();
  fp.Architecture = in.byte();
  nodestamp::EncodedFingerprint encoded;
  // A length byte comes first, so the compact text holds at most 255 bytes, and any bytes at all.
  encoded.Compact = std::string(in.bytes(in.byte()));
  for (auto& b : encoded.Hash) b = in.byte();
  // At most 11 signals; the loop stops when the input is used up.
  const std::size_t signals = in.byte() % 12;
  for (std::size_t i = 0; i < signals && !in.empty(); ++i) {
    Signal s;
    s.Type = in.byte();
    s.State = in.byte();
    // At most 35 digests per signal. A fill byte below 0x80 makes a digest of one repeated byte,
    // so equal digests are frequent; the size check below then requires the report to keep
    // duplicates.
    const std::size_t values = in.byte() % 36;
    for (std::size_t j = 0; j < values; ++j) {
      Digest d;
      const std::uint8_t fill = in.byte();
      if (fill < 0x80) {
        d.bytes.fill(fill);
      } else {
        for (auto& b : d.bytes) b = in.byte();
      }
      s.Values.push_back(d);
    }
    fp.Signals.push_back(std::move(s));
  }

  // Rendering must succeed for every fingerprint and encoded form, whatever codes or bytes they
  // hold.
  const auto text = nodestamp::MarshalReport(nodestamp::toJSON(fp, encoded));
  require(text.has_value());
  const value report = jsonReader(*text).document();
  require(report.kind == value::Object && report.names.size() == 6);
  requireNumber(member(report, 0, "v"), fp.Version);
  requireNumber(member(report, 1, "p"), fp.Platform);
  requireNumber(member(report, 2, "a"), fp.Architecture);
  requireString(member(report, 3, "f"), encoded.Compact);
  requireString(member(report, 4, "h"), upperHex(encoded.Hash.data(), encoded.Hash.size()));
  const value& list = member(report, 5, "s");
  require(list.kind == value::Array && list.items.size() == fp.Signals.size());
  for (std::size_t i = 0; i < fp.Signals.size(); ++i) {
    const Signal& s = fp.Signals[i];
    const value& item = list.items[i];
    // member() also checks that the item is an object.
    require(item.names.size() == 3);
    requireNumber(member(item, 0, "t"), s.Type);
    requireNumber(member(item, 1, "c"), s.State);
    const value& x = member(item, 2, "x");
    std::vector<std::string> want;
    for (const Digest& d : s.Values) want.push_back(upperHex(d.bytes.data(), d.bytes.size()));
    // Digest texts all have the same length, so sorting the texts sorts by the digests' bytes; the
    // report must list them in this order whatever order the input gave.
    std::sort(want.begin(), want.end());
    require(x.kind == value::Array && x.items.size() == want.size());
    for (std::size_t j = 0; j < want.size(); ++j) requireString(x.items[j], want[j]);
  }
  return 0;
}
