// The reader admits the writer's layout only (definite lengths, shortest heads, the keys and
// counts in order, nothing after), head by head, so writing its result again with the encoder's
// writer gives back the same bytes and needs no second pass; the decode fuzz target holds it to
// that. The records a collector writes take a byte-by-byte path first; anything else, a fault
// above all, is read head by head, with the offset of each item for messages.
#include "inspect/record_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/codec/cbor.h"

namespace nodestamp::inspect {
namespace {

using std::to_string;

std::string HexByte(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// A CBOR head as written, before it is judged.
struct Head {
  std::uint8_t initial = 0;
  std::uint64_t argument = 0;
  std::size_t offset = 0;
  std::uint8_t major() const { return initial >> 5; }
  std::uint8_t info() const { return initial & 0x1F; }
};

// What a head stands for, in words, for messages.
std::string Describe(const Head& head) {
  switch (head.major()) {
    case codec::kMajorUnsigned:
      return "an unsigned integer";
    case 1:
      return "a negative integer";
    case codec::kMajorBytes:
      return "a byte string";
    case 3:
      return "a text string";
    case codec::kMajorArray:
      return "an array";
    case codec::kMajorMap:
      return "a map";
    case 6:
      return "a tag";
    default:
      break;
  }
  switch (head.initial) {
    case 0xF4:
    case 0xF5:
      return "a boolean";
    case 0xF6:
      return "null";
    case 0xF7:
      return "undefined";
    case 0xF9:
    case 0xFA:
    case 0xFB:
      return "a float";
    case 0xFF:
      return "a break";
    default:
      return "a simple value";
  }
}

// Reads the one layout of the record, item by item, with the offset of each for messages.
class RecordReader {
 public:
  explicit RecordReader(std::span<const std::uint8_t> record) : record_(record) {}

  // Reads into fingerprint, whose signals and their digest arrays are used again for their
  // memory; what it holds after a failure is unspecified.
  Result<void> Read(Fingerprint& fingerprint) {
    if (ReadCommon(fingerprint)) return {};
    pos_ = 0;
    auto entries = Expect(codec::kMajorMap, "a map");
    if (!entries) return std::unexpected(std::move(entries.error()));
    if (*entries != 4) {
      return Refuse("map of " + to_string(*entries) + " entries at offset 0, want 4");
    }
    std::uint8_t* const codes[] = {&fingerprint.Version, &fingerprint.Platform,
                                   &fingerprint.Architecture};
    for (std::uint64_t key = 0; key < 4; ++key) {
      const std::size_t at = pos_;
      constexpr std::string_view kKeys[] = {"map key 0", "map key 1", "map key 2", "map key 3"};
      auto got = Expect(codec::kMajorUnsigned, kKeys[key]);
      if (!got) return std::unexpected(std::move(got.error()));
      if (*got != key) {
        return Refuse("map key " + to_string(*got) + " at offset " + to_string(at) + ", want key " +
                      to_string(key));
      }
      if (key < 3) {
        auto code = Byte("a code");
        if (!code) return std::unexpected(std::move(code.error()));
        *codes[key] = *code;
      }
    }
    if (auto signals = ReadSignals(fingerprint.Signals); !signals) return signals;
    if (pos_ != record_.size()) {
      return Refuse("trailing bytes after the record at offset " + to_string(pos_) + ": " +
                    to_string(record_.size() - pos_));
    }
    return {};
  }

 private:
  // The records a collector writes, read byte by byte with no message at hand: codes in one- or
  // two-byte heads, fewer than 24 signals, fewer than 256 digests a signal. Whatever else the
  // record holds, a fault above all, is left to the head-by-head reading, which says what it is;
  // both accept exactly the same records of this kind.
  bool ReadCommon(Fingerprint& fingerprint) {
    const std::uint8_t* p = record_.data();
    const std::uint8_t* const end = p + record_.size();
    // An unsigned integer of at most 255 in its shortest head.
    const auto code = [&](std::uint8_t& out) {
      if (p == end) return false;
      if (*p < 24) {
        out = *p++;
        return true;
      }
      if (*p != 0x18 || end - p < 2 || p[1] < 24) return false;
      out = p[1];
      p += 2;
      return true;
    };
    if (end - p < 2 || p[0] != 0xA4 || p[1] != 0x00) return false;
    p += 2;
    if (!code(fingerprint.Version) || p == end || *p++ != 0x01 || !code(fingerprint.Platform) ||
        p == end || *p++ != 0x02 || !code(fingerprint.Architecture) || p == end || *p++ != 0x03 ||
        p == end || (*p >> 5) != codec::kMajorArray || (*p & 0x1F) >= 24) {
      return false;
    }
    const std::size_t count = *p++ & 0x1Fu;
    std::vector<Signal>& signals = fingerprint.Signals;
    if (signals.size() < count) signals.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      Signal& signal = signals[i];
      signal.Values.clear();
      if (p == end || *p++ != 0x83 || !code(signal.Type) || !code(signal.State) || p == end) {
        return false;
      }
      std::size_t digests;
      if ((*p >> 5) == codec::kMajorArray && (*p & 0x1F) < 24) {
        digests = *p++ & 0x1Fu;
      } else if (*p == 0x98 && end - p >= 2 && p[1] >= 24) {
        digests = p[1];
        p += 2;
      } else {
        return false;
      }
      if (static_cast<std::size_t>(end - p) < digests * 17) return false;
      signal.Values.reserve(digests);
      for (std::size_t k = 0; k < digests; ++k) {
        if (*p++ != 0x50) return false;
        Digest digest;
        std::memcpy(digest.bytes.data(), p, digest.bytes.size());
        p += digest.bytes.size();
        signal.Values.push_back(digest);
      }
    }
    signals.resize(count);
    return p == end;
  }

  static std::unexpected<Error> Refuse(const std::string& what) {
    return Fail("CBOR record: " + what);
  }

  std::unexpected<Error> Truncated() const {
    return Refuse("truncated at offset " + to_string(record_.size()));
  }

  Result<Head> ReadHead() {
    if (pos_ >= record_.size()) return Truncated();
    Head head{record_[pos_], 0, pos_};
    const std::uint8_t info = head.info();
    std::size_t length = 1;
    if (info < 24) {
      head.argument = info;
    } else if (info <= 27) {
      const std::size_t width = std::size_t{1} << (info - 24);
      if (record_.size() - pos_ - 1 < width) return Truncated();
      for (std::size_t i = 1; i <= width; ++i)
        head.argument = head.argument << 8 | record_[pos_ + i];
      length += width;
    } else if (info != 31) {
      return Refuse("malformed head " + HexByte(head.initial) + " at offset " +
                    to_string(pos_));
    }
    pos_ += length;
    return head;
  }

  // Reads a head of the given major type, definite and in its shortest form; returns its argument.
  // Messages are only put together on failure: a record has some thirty heads.
  Result<std::uint64_t> Expect(std::uint8_t major, std::string_view want) {
    // Most heads of a record are one byte: a small argument of the wanted type.
    if (pos_ < record_.size() && record_[pos_] >> 5 == major && (record_[pos_] & 0x1F) < 24) {
      return record_[pos_++] & 0x1Fu;
    }
    auto head = ReadHead();
    if (!head) return std::unexpected(std::move(head.error()));
    const auto at = [&] { return " at offset " + to_string(head->offset); };
    if (head->major() != major) {
      return Refuse(Describe(*head) + at() + ", want " + std::string(want));
    }
    if (head->info() == 31) return Refuse("indefinite length" + at());
    const std::uint64_t value = head->argument;
    const std::uint8_t info = head->info();
    const bool shortest = info < 24 || (info == 24 && value >= 24) ||
                          (info == 25 && value > 0xFF) || (info == 26 && value > 0xFFFF) ||
                          (info == 27 && value > 0xFFFFFFFF);
    if (!shortest) return Refuse("head longer than needed" + at());
    return value;
  }

  // An unsigned integer that must fit one of the 8-bit codes.
  Result<std::uint8_t> Byte(std::string_view want) {
    const std::size_t at = pos_;
    auto value = Expect(codec::kMajorUnsigned, want);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value > 0xFF) {
      return Refuse("integer " + to_string(*value) + " at offset " + to_string(at) +
                    " is out of range 0 to 255");
    }
    return static_cast<std::uint8_t>(*value);
  }

  // The signal list, into signals, whose elements are used again. Room is reserved for what the
  // announced counts could hold in the bytes left, never more: each element read consumes bytes,
  // so a count larger than the record ends in "truncated".
  Result<void> ReadSignals(std::vector<Signal>& signals) {
    auto count = Expect(codec::kMajorArray, "an array of signals");
    if (!count) return std::unexpected(std::move(count.error()));
    // A signal takes at least four bytes and a digest seventeen, so the room reserved is never
    // more than the record could fill.
    signals.reserve(std::min<std::uint64_t>(*count, (record_.size() - pos_) / 4));
    std::size_t used = 0;
    for (std::uint64_t i = 0; i < *count; ++i) {
      const std::size_t at = pos_;
      auto elements = Expect(codec::kMajorArray, "a signal array");
      if (!elements) return std::unexpected(std::move(elements.error()));
      if (*elements != 3) {
        return Refuse("signal array of " + to_string(*elements) + " elements at offset " +
                      to_string(at) + ", want 3");
      }
      if (used == signals.size()) signals.emplace_back();
      Signal& signal = signals[used++];
      signal.Values.clear();
      auto type = Byte("a signal type");
      if (!type) return std::unexpected(std::move(type.error()));
      auto state = Byte("a collection state");
      if (!state) return std::unexpected(std::move(state.error()));
      signal.Type = *type;
      signal.State = *state;
      auto values = Expect(codec::kMajorArray, "an array of digests");
      if (!values) return std::unexpected(std::move(values.error()));
      signal.Values.reserve(std::min<std::uint64_t>(*values, (record_.size() - pos_) / 17));
      for (std::uint64_t j = 0; j < *values; ++j) {
        const std::size_t digest_at = pos_;
        auto length = Expect(codec::kMajorBytes, "a 16-byte digest");
        if (!length) return std::unexpected(std::move(length.error()));
        Digest digest;
        if (*length != digest.bytes.size()) {
          return Refuse("byte string of " + to_string(*length) + " bytes at offset " +
                        to_string(digest_at) + ", want a 16-byte digest");
        }
        if (record_.size() - pos_ < digest.bytes.size()) return Truncated();
        std::copy_n(record_.begin() + static_cast<std::ptrdiff_t>(pos_), digest.bytes.size(),
                    digest.bytes.begin());
        pos_ += digest.bytes.size();
        signal.Values.push_back(digest);
      }
    }
    signals.resize(used);
    return {};
  }

  std::span<const std::uint8_t> record_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<void> ReadRecord(std::span<const std::uint8_t> record, Fingerprint& fingerprint) {
  return RecordReader(record).Read(fingerprint);
}

}  // namespace nodestamp::inspect
