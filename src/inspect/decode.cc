// The decoder undoes the encoder's layers from the outside in and refuses anything the encoder
// would not have written. Each layer is checked whole before the next is looked at: the text
// (prefix, length field, dashes), base32hex, the CRC-32C trailer, the one Zstandard frame, the CBOR
// record. Memory never depends on what the input announces: the text is at most 5,128 characters,
// and the frame is decompressed in one call into a fixed buffer of 4,401 bytes, the largest valid
// record, so a frame that announces or produces more is refused without reserving anything for it.
// The CBOR reader accepts the one canonical layout only, head by head, so its result written
// again with the encoder's writer gives back the same bytes.
#include "inspect/decode.h"

#include <sodium/crypto_hash_sha256.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "infrastructure/codec/base32hex.h"
#include "infrastructure/codec/cbor.h"
#include "infrastructure/codec/compact_limits.h"
#include "infrastructure/codec/crc32c.h"

namespace nodestamp::inspect {
namespace {

using std::to_string;

constexpr std::string_view kPrefix = "QX1-";
constexpr std::size_t kLengthDigits = 4;
constexpr std::size_t kGroupSize = 4;
constexpr std::size_t kCrcSize = 4;

std::string Hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

std::uint32_t LittleEndian32(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool IsFrame(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && LittleEndian32(bytes) == ZSTD_MAGICNUMBER;
}

bool IsSkippableFrame(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 &&
         (LittleEndian32(bytes) & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START;
}

// The value of four upper-case hexadecimal digits, or -1.
long ParseLengthField(std::string_view field) {
  if (field.size() != kLengthDigits) return -1;
  long value = 0;
  for (char c : field) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

// The encoded payload without its dashes: a "-" after every fourth character, none at the end.
// Writes into out, which holds at least grouped.size() characters; returns how many it wrote.
Result<std::size_t> Ungroup(std::string_view grouped, std::size_t offset, char* out) {
  std::size_t length = 0;
  std::size_t i = 0;
  // Whole groups with their dash, the dash not last; anything else is left to the loop below,
  // which names the fault.
  for (; i + 5 < grouped.size(); i += 5) {
    const char* group = grouped.data() + i;
    if (group[0] == '-' || group[1] == '-' || group[2] == '-' || group[3] == '-' ||
        group[4] != '-') {
      break;
    }
    std::memcpy(out + length, group, kGroupSize);
    length += kGroupSize;
  }
  std::size_t in_group = 0;  // characters of the current group seen so far
  for (; i < grouped.size(); ++i) {
    const char c = grouped[i];
    if (in_group == kGroupSize) {
      if (c != '-') return Fail("missing dash at offset " + to_string(offset + i));
      if (i + 1 == grouped.size()) return Fail("misplaced dash at offset " + to_string(offset + i));
      in_group = 0;
      continue;
    }
    if (c == '-') return Fail("misplaced dash at offset " + to_string(offset + i));
    out[length++] = c;
    ++in_group;
  }
  return length;
}

// Undoes the grouping and base32hex in one pass for a text without fault, writing into out,
// which holds at least length * 5 / 8 bytes; returns the number of bytes, or nothing when anything
// is amiss, which the step-by-step path then finds and names.
std::optional<std::size_t> UngroupAndDecode(std::string_view grouped, std::size_t length,
                                            std::span<std::uint8_t> out) {
  std::size_t i = 0;
  std::size_t bytes = 0;
  std::size_t chars = 0;
  // Two groups and their dashes make five bytes, while more text follows the second dash.
  char eight[8];
  for (; i + 10 < grouped.size() && chars + 8 <= length; i += 10) {
    const char* pair = grouped.data() + i;
    if (pair[4] != '-' || pair[9] != '-') return std::nullopt;
    std::memcpy(eight, pair, 4);
    std::memcpy(eight + 4, pair + 5, 4);
    if (!codec::Base32HexDecodeEight(eight, out.data() + bytes)) return std::nullopt;
    bytes += 5;
    chars += 8;
  }
  // At most two groups are left, without a dash after the last.
  const std::string_view rest = grouped.substr(i);
  std::size_t tail = 0;
  for (std::size_t k = 0; k < rest.size(); ++k) {
    if (k == 4) {
      if (rest[k] != '-' || rest.size() == 5) return std::nullopt;
      continue;
    }
    if (rest[k] == '-' || tail == 8) return std::nullopt;
    eight[tail++] = rest[k];
  }
  if (chars + tail != length) return std::nullopt;
  auto decoded = codec::Base32HexDecodeInto(std::string_view(eight, tail), out.subspan(bytes));
  if (!decoded) return std::nullopt;
  return bytes + *decoded;
}

Result<std::span<const std::uint8_t>> OneFrame(std::span<const std::uint8_t> frame) {
  if (IsSkippableFrame(frame)) return Fail("skippable frame refused");
  if (!IsFrame(frame)) return Fail("payload is not a Zstandard frame");
  const std::size_t size = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
  if (ZSTD_isError(size)) {
    return Fail(std::string("invalid Zstandard frame: ") + ZSTD_getErrorName(size));
  }
  const auto rest = frame.subspan(size);
  if (IsSkippableFrame(rest)) return Fail("skippable frame after the Zstandard frame");
  if (IsFrame(rest)) return Fail("second Zstandard frame after the first");
  if (!rest.empty()) {
    return Fail("trailing bytes after the Zstandard frame: " + to_string(rest.size()));
  }
  return frame;
}

struct DCtxFree {
  void operator()(ZSTD_DCtx* dctx) const { ZSTD_freeDCtx(dctx); }
};

// Decompresses the frame into record, which holds kMaxRecordSize bytes; returns the record's size.
Result<std::size_t> Decompress(std::span<const std::uint8_t> frame,
                               std::span<std::uint8_t, kMaxRecordSize> record) {
  const std::string too_large = "decompressed record too large: ";
  const unsigned long long content = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (content == ZSTD_CONTENTSIZE_ERROR) return Fail("invalid Zstandard frame header");
  if (content != ZSTD_CONTENTSIZE_UNKNOWN && content > kMaxRecordSize) {
    return Fail(too_large + to_string(content) + " bytes, at most " + to_string(kMaxRecordSize));
  }
  // Making a context costs more than decoding a fingerprint with it, and an inventory decodes a
  // million; each thread keeps one, and every call starts it afresh. A context that could not be
  // made is tried again on the next call, so one failed allocation fails one decode only.
  thread_local std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx;
  if (!dctx) dctx.reset(ZSTD_createDCtx());
  if (!dctx) return Fail("cannot allocate decompression context");
  ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_and_parameters);
  // One call into a buffer of the bound: the decompressor writes straight into it, whatever
  // window the frame header announces, and stops with dstSize_tooSmall at the bound.
  const std::size_t size =
      ZSTD_decompressDCtx(dctx.get(), record.data(), record.size(), frame.data(), frame.size());
  if (ZSTD_isError(size)) {
    if (ZSTD_getErrorCode(size) == ZSTD_error_dstSize_tooSmall) {
      return Fail(too_large + "more than " + to_string(kMaxRecordSize) + " bytes");
    }
    return Fail(std::string("invalid Zstandard frame: ") + ZSTD_getErrorName(size));
  }
  return size;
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
      return Refuse("malformed head " + Hex32(head.initial).substr(6) + " at offset " +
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

namespace {

// Unpacks a compact text into record, which holds kMaxRecordSize bytes; returns the record's size.
// Every step works in buffers on the stack, so a decode allocates nothing until it fails.
Result<std::size_t> UnpackInto(std::string_view compact,
                               std::span<std::uint8_t, kMaxRecordSize> record) {
  if (!compact.starts_with(kPrefix)) return Fail("missing prefix \"QX1-\"");
  if (compact.size() > kMaxCompactText) {
    return Fail("compact text too long: " + to_string(compact.size()) + " characters, at most " +
                to_string(kMaxCompactText));
  }
  const long length = ParseLengthField(compact.substr(kPrefix.size(), kLengthDigits));
  if (length < 0) return Fail("length field is not four upper-case hexadecimal digits");
  if (static_cast<std::size_t>(length) > codec::kMaxEncodedPayload) {
    return Fail("encoded payload too large: " + to_string(length));
  }
  const std::size_t separator = kPrefix.size() + kLengthDigits;
  if (compact.size() <= separator || compact[separator] != '-') {
    return Fail("missing \"-\" after the length field");
  }
  std::array<std::uint8_t, codec::kMaxEncodedPayload * 5 / 8> payload;
  std::optional<std::size_t> payload_size =
      UngroupAndDecode(compact.substr(separator + 1), static_cast<std::size_t>(length), payload);
  if (!payload_size) {
    std::array<char, kMaxCompactText> encoded;
    auto encoded_size = Ungroup(compact.substr(separator + 1), separator + 1, encoded.data());
    if (!encoded_size) return std::unexpected(std::move(encoded_size.error()));
    if (*encoded_size != static_cast<std::size_t>(length)) {
      return Fail("length field says " + to_string(length) +
                  " characters, the encoded payload has " + to_string(*encoded_size));
    }
    auto decoded =
        codec::Base32HexDecodeInto(std::string_view(encoded.data(), *encoded_size), payload);
    if (!decoded) {
      return std::unexpected(Error::Wrap("encoded payload", std::move(decoded.error())));
    }
    payload_size = *decoded;
  }
  if (*payload_size < kCrcSize) {
    return Fail("payload too short for its CRC-32C: " + to_string(*payload_size) + " bytes");
  }
  const std::span<const std::uint8_t> frame(payload.data(), *payload_size - kCrcSize);
  const auto trailer = std::span<const std::uint8_t>(payload).subspan(frame.size(), kCrcSize);
  const std::uint32_t want = static_cast<std::uint32_t>(trailer[0]) << 24 |
                             static_cast<std::uint32_t>(trailer[1]) << 16 |
                             static_cast<std::uint32_t>(trailer[2]) << 8 | trailer[3];
  const std::uint32_t got = codec::Crc32c(frame);
  if (got != want) {
    return Fail("CRC-32C mismatch: the trailer holds " + Hex32(want) + ", the frame gives " +
                Hex32(got));
  }
  auto one = OneFrame(frame);
  if (!one) return std::unexpected(std::move(one.error()));
  return Decompress(*one, record);
}

}  // namespace

Result<std::vector<std::uint8_t>> unpackCompact(std::string_view compact) {
  std::array<std::uint8_t, kMaxRecordSize> record;
  auto size = UnpackInto(compact, record);
  if (!size) return std::unexpected(std::move(size.error()));
  return std::vector<std::uint8_t>(record.begin(),
                                   record.begin() + static_cast<std::ptrdiff_t>(*size));
}

Result<Fingerprint> parseRecord(std::span<const std::uint8_t> record) {
  // The reader admits the writer's layout only (definite lengths, shortest heads, the keys and
  // counts in order, nothing after), so writing its result again gives back the same bytes and
  // needs no second pass; the decode fuzz target holds it to that.
  Fingerprint fingerprint;
  if (auto read = RecordReader(record).Read(fingerprint); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return fingerprint;
}

}  // namespace nodestamp::inspect

namespace nodestamp {

namespace inspect {

Result<void> decodeFingerprintInto(std::string_view compact, Fingerprint& fingerprint,
                                   std::array<std::uint8_t, 32>* hash) {
  std::array<std::uint8_t, kMaxRecordSize> buffer;
  auto size = UnpackInto(compact, buffer);
  if (!size) return std::unexpected(std::move(size.error()));
  const std::span<const std::uint8_t> record(buffer.data(), *size);
  if (auto read = RecordReader(record).Read(fingerprint); !read) return read;
  if (auto valid = Validate(fingerprint); !valid) return valid;
  if (hash != nullptr) crypto_hash_sha256(hash->data(), record.data(), record.size());
  return {};
}

Result<Fingerprint> decodeFingerprint(std::string_view compact,
                                      std::array<std::uint8_t, 32>* hash) {
  Fingerprint fingerprint;
  if (auto decoded = decodeFingerprintInto(compact, fingerprint, hash); !decoded) {
    return std::unexpected(std::move(decoded.error()));
  }
  return fingerprint;
}

}  // namespace inspect

Result<DecodedFingerprint> Decode(std::string_view compact) {
  DecodedFingerprint decoded;
  auto fingerprint = inspect::decodeFingerprint(compact, &decoded.Hash);
  if (!fingerprint) return std::unexpected(std::move(fingerprint.error()));
  decoded.Fingerprint = std::move(*fingerprint);
  return decoded;
}

}  // namespace nodestamp
