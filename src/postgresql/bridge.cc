// The extension's C++ half: the project's decoder, comparison, matching and JSON writers behind
// the C functions of bridge.h. Every function catches whatever its work throws and returns it as
// a kind and a message; none calls into the server, starts a thread or keeps state between calls
// (an inventory lives in the handle its caller holds).
#include "postgresql/bridge.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "application/service/report.h"
#include "domain/fingerprint/names.h"
#include "fleet/answer_json.h"
#include "fleet/builder.h"
#include "fleet/inventory.h"
#include "fleet/summary.h"
#include "infrastructure/codec/base32hex.h"
#include "infrastructure/codec/codec.h"
#include "infrastructure/codec/crc32c.h"
#include "inspect/decode.h"
#include "inspect/inspect.h"
#include "postgresql/bridge_support.h"

namespace nodestamp::postgresql {
namespace {

// Where the encoded payload of a compact text begins: after "QX1-LLLL-".
constexpr std::size_t kPayloadStart = 9;
// The four CRC-32C bytes at the end of a compact text's payload. A stored value leaves them out,
// and ns_to_binary computes them again from the frame.
constexpr std::size_t kCrcSize = 4;

// Copies text, NUL-terminated, into memory from alloc.
int Hand(std::string_view text, ns_alloc alloc, char** out, ns_error* error) {
  // Asks for one byte more than the text so the copy can end in a NUL. If the allocator returns
  // NULL, *out is left untouched and the failure is reported as NS_OUT_OF_MEMORY.
  auto* copy = static_cast<char*>(alloc(text.size() + 1));
  if (copy == nullptr) return Say(error, NS_OUT_OF_MEMORY, "out of memory");
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  *out = copy;
  return NS_OK;
}

// Removes at most one trailing '\n' and keeps everything before it, so output from a JSON writer
// becomes the object the header promises without its line feed.
std::string_view WithoutLineFeed(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

// Skips the format byte and the hash prefix. The caller must pass a size of at least
// NS_STORED_HEAD; TextOf checks this before it calls here.
std::span<const std::uint8_t> FrameOf(const std::uint8_t* stored, std::size_t size) {
  return {stored + NS_STORED_HEAD, size - NS_STORED_HEAD};
}

// Refuses a value whose frame would be empty (a size no greater than the head) or whose first byte
// is not NS_FORMAT. Otherwise it rebuilds the compact text from the frame alone.
Result<std::string> TextOf(const std::uint8_t* stored, std::size_t size) {
  if (size <= NS_STORED_HEAD || stored[0] != NS_FORMAT) {
    return Fail("stored value of an unknown format");
  }
  return codec::compactText(FrameOf(stored, size));
}

// The rebuilt text together with its full decode; ns_report needs both, and the other readers need
// only the decode.
struct Value {
  std::string text;
  DecodedFingerprint decoded;
};

// A stored value decoded again; it was checked when it was stored.
Result<Value> Open(const std::uint8_t* stored, std::size_t size) {
  // Any error from rebuilding the text or from Decode is passed on unchanged, and callers report
  // it as NS_INTERNAL.
  auto text = TextOf(stored, size);
  if (!text) return std::unexpected(std::move(text.error()));
  auto decoded = Decode(*text);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return Value{std::move(*text), std::move(*decoded)};
}

// The stored value of a compact text the decoder accepted: its payload decoded once more, without
// its CRC-32C, on the stack (the type's input runs once a row of a load).
int Store(std::string_view text, const std::array<std::uint8_t, 32>& hash, std::uint8_t* stored,
          std::size_t* stored_size, ns_error* error) {
  // Collects the characters after the prefix, dropping every dash. The bound check comes before
  // each write, so the stack buffer cannot overflow. The payload buffer holds 5/8 of NS_MAX_TEXT
  // because each base32hex character carries five bits: 5130 * 5 / 8 = 3206 bytes.
  std::array<char, NS_MAX_TEXT> encoded;
  std::size_t length = 0;
  for (const char c : text.substr(kPayloadStart)) {
    if (c == '-') continue;
    if (length == encoded.size()) return Say(error, NS_INTERNAL, "an accepted text is too long");
    encoded[length++] = c;
  }
  std::array<std::uint8_t, NS_MAX_TEXT * 5 / 8> payload;
  auto size = codec::Base32HexDecodeInto(std::string_view(encoded.data(), length), payload);
  // The payload must at least hold its CRC, and the stored size, 9 + size - 4, must fit
  // NS_MAX_STORED (2569). A payload of 2564 bytes fits exactly; one of 2565 is refused.
  if (!size || *size < kCrcSize || NS_STORED_HEAD + *size - kCrcSize > NS_MAX_STORED) {
    return Say(error, NS_INTERNAL, "an accepted fingerprint has no frame");
  }
  // Layout: the format byte, the first NS_HASH_PREFIX bytes of the record's hash, then the payload
  // with its last four bytes (the CRC) cut off.
  stored[0] = NS_FORMAT;
  std::memcpy(stored + 1, hash.data(), NS_HASH_PREFIX);
  std::memcpy(stored + NS_STORED_HEAD, payload.data(), *size - kCrcSize);
  *stored_size = NS_STORED_HEAD + *size - kCrcSize;
  return NS_OK;
}

// The caller chooses the kind: NS_INVALID_TEXT or NS_INVALID_BINARY when the decoder refuses the
// input. A failure inside Store stays NS_INTERNAL, because the input was already accepted.
int FromText(std::string_view text, std::uint8_t* stored, std::size_t* stored_size, int kind,
             ns_error* error) {
  // Decoded into the same fingerprint every time, whose arrays are used again: a backend is one
  // thread, and a load calls this once a row.
  thread_local Fingerprint scratch;
  // decodeFingerprintInto fills this with the record's SHA-256; Store keeps only its prefix.
  std::array<std::uint8_t, 32> hash;
  if (auto decoded = inspect::decodeFingerprintInto(text, scratch, &hash); !decoded) {
    return Say(error, kind, decoded.error().message());
  }
  return Store(text, hash, stored, stored_size, error);
}

}  // namespace
}  // namespace nodestamp::postgresql

using namespace nodestamp;
using namespace nodestamp::postgresql;

// The builder takes rows through ns_inventory_add. inventory stays empty until
// ns_inventory_finish, and the match, clones and summary queries dereference it, so they must come
// after finish. scratch is the decode target that each add reuses.
struct ns_inventory {
  Inventory::Builder builder{"inventory", 1};  // one thread: a server backend starts none
  std::optional<Inventory> inventory;
  Fingerprint scratch;
};

extern "C" {

// Refusals of the text are reported as NS_INVALID_TEXT.
int ns_from_text(const char* text, size_t size, uint8_t* stored, size_t* stored_size,
                 ns_error* error) {
  return Guard(error, [&]() -> int {
    return FromText(std::string_view(text, size), stored, stored_size, NS_INVALID_TEXT, error);
  });
}

int ns_from_binary(const uint8_t* bytes, size_t size, uint8_t* stored, size_t* stored_size,
                   ns_error* error) {
  return Guard(error, [&]() -> int {
    // An empty value is refused first, so bytes[0] is read only when size is at least 1. The
    // message names the unknown format byte.
    if (size < 1 || bytes[0] != NS_FORMAT) {
      return Say(
          error, NS_INVALID_BINARY,
          size < 1 ? "empty binary value" : "unknown binary format " + std::to_string(bytes[0]));
    }
    // Checked before encoding, so a value longer than NS_MAX_BINARY (2561 bytes) is never turned
    // into text.
    if (size > NS_MAX_BINARY) return Say(error, NS_INVALID_BINARY, "binary value too long");
    // Turns the frame and CRC back into a compact text and runs it through the text path, so a
    // binary value is checked exactly as strictly as text.
    auto text = codec::formatCompact(codec::Base32HexEncode(std::span(bytes + 1, size - 1)));
    if (!text) return Say(error, NS_INVALID_BINARY, text.error().message());
    return FromText(*text, stored, stored_size, NS_INVALID_BINARY, error);
  });
}

// Writes the format byte, the frame, then the frame's CRC-32C. This is the inverse of
// ns_from_binary.
int ns_to_binary(const uint8_t* stored, size_t size, uint8_t* bytes, size_t* bytes_size,
                 ns_error* error) {
  return Guard(error, [&]() -> int {
    const std::span<const std::uint8_t> frame = FrameOf(stored, size);
    // With one format byte and four CRC bytes, the frame may hold at most 2561 - 5 = 2556 bytes.
    if (1 + frame.size() + kCrcSize > NS_MAX_BINARY) {
      return Say(error, NS_INTERNAL, "stored value too long");
    }
    bytes[0] = NS_FORMAT;
    std::memcpy(bytes + 1, frame.data(), frame.size());
    const std::uint32_t crc = codec::Crc32c(frame);
    for (std::size_t i = 0; i < kCrcSize; ++i) {
      // Most significant byte first: a CRC of 0x11223344 is written as 11 22 33 44.
      bytes[1 + frame.size() + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    *bytes_size = 1 + frame.size() + kCrcSize;
    return NS_OK;
  });
}

int ns_to_text(const uint8_t* stored, size_t size, char* text, size_t* text_size, ns_error* error) {
  return Guard(error, [&]() -> int {
    auto compact = TextOf(stored, size);
    if (!compact) return Say(error, NS_INTERNAL, compact.error().message());
    // The text must be shorter than NS_MAX_TEXT so that its NUL still fits in the caller's
    // NS_MAX_TEXT-byte buffer. *text_size does not count the NUL.
    if (compact->size() >= NS_MAX_TEXT) return Say(error, NS_INTERNAL, "compact text too long");
    std::memcpy(text, compact->data(), compact->size());
    text[compact->size()] = '\0';
    *text_size = compact->size();
    return NS_OK;
  });
}

// Reads bytes 1 to 8 of both values without checking sizes, so both must be stored values. If the
// prefixes differ, or the values are byte for byte the same, no decoding is needed.
int ns_order(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size, int* order,
             ns_error* error) {
  return Guard(error, [&]() -> int {
    const int prefix = std::memcmp(a + 1, b + 1, NS_HASH_PREFIX);
    if (prefix != 0 || (a_size == b_size && std::memcmp(a, b, a_size) == 0)) {
      *order = prefix < 0 ? -1 : prefix > 0 ? 1 : 0;
      return NS_OK;
    }
    // The same first eight bytes of the hash: almost surely one record in two frames.
    auto left = Open(a, a_size);
    // Reached only when the prefixes are equal but the bytes differ. Both values are decoded, and
    // their full 32-byte hashes decide the order.
    if (!left) return Say(error, NS_INTERNAL, left.error().message());
    auto right = Open(b, b_size);
    if (!right) return Say(error, NS_INTERNAL, right.error().message());
    const int full = std::memcmp(left->decoded.Hash.data(), right->decoded.Hash.data(), 32);
    *order = full < 0 ? -1 : full > 0 ? 1 : 0;
    return NS_OK;
  });
}

int ns_report(const uint8_t* stored, size_t size, ns_alloc alloc, char** json, ns_error* error) {
  return Guard(error, [&]() -> int {
    // Pairs the rebuilt text with the full hash so that toJSON sees the value as the decoder would
    // have produced it.
    auto value = Open(stored, size);
    if (!value) return Say(error, NS_INTERNAL, value.error().message());
    const EncodedFingerprint encoded{value->text, value->decoded.Hash};
    auto report = MarshalReport(toJSON(value->decoded.Fingerprint, encoded));
    if (!report) return Say(error, NS_INTERNAL, report.error().message());
    return Hand(*report, alloc, json, error);
  });
}

int ns_hash(const uint8_t* stored, size_t size, uint8_t hash[32], ns_error* error) {
  return Guard(error, [&]() -> int {
    auto value = Open(stored, size);
    if (!value) return Say(error, NS_INTERNAL, value.error().message());
    std::memcpy(hash, value->decoded.Hash.data(), 32);
    return NS_OK;
  });
}

int ns_codes(const uint8_t* stored, size_t size, int* platform, int* architecture,
             ns_error* error) {
  return Guard(error, [&]() -> int {
    auto value = Open(stored, size);
    if (!value) return Say(error, NS_INTERNAL, value.error().message());
    *platform = value->decoded.Fingerprint.Platform;
    *architecture = value->decoded.Fingerprint.Architecture;
    return NS_OK;
  });
}

// The checks run before anything is written, so a ninth signal or a signal with more than 32
// digests fails as NS_INTERNAL instead of overrunning ns_signal's fixed arrays. name and state
// point at static name strings.
int ns_signals(const uint8_t* stored, size_t size, ns_signal signals[8], int* count,
               ns_error* error) {
  return Guard(error, [&]() -> int {
    auto value = Open(stored, size);
    if (!value) return Say(error, NS_INTERNAL, value.error().message());
    int n = 0;
    for (const Signal& signal : value->decoded.Fingerprint.Signals) {
      if (n == 8 || signal.Values.size() > 32) return Say(error, NS_INTERNAL, "too many signals");
      ns_signal& out = signals[n++];
      out.type = signal.Type;
      out.name = SignalName(signal.Type).data();
      out.state = StateName(signal.State).data();
      out.count = static_cast<int>(signal.Values.size());
      for (std::size_t i = 0; i < signal.Values.size(); ++i) {
        std::memcpy(out.digests[i], signal.Values[i].bytes.data(), 16);
      }
    }
    *count = n;
    return NS_OK;
  });
}

// Each key is the signal type byte followed by its 16-byte digest. The caller's array must hold
// NS_MAX_KEYS (256) rows, the same as eight signals of 32 digests each.
int ns_keys(const uint8_t* stored, size_t size, uint8_t keys[][NS_KEY_SIZE], int* count,
            ns_error* error) {
  return Guard(error, [&]() -> int {
    auto value = Open(stored, size);
    if (!value) return Say(error, NS_INTERNAL, value.error().message());
    int n = 0;
    // Signals come in ascending type order and their digests in ascending order, so the keys
    // come sorted and distinct.
    for (const Signal& signal : value->decoded.Fingerprint.Signals) {
      for (const Digest& digest : signal.Values) {
        if (n == NS_MAX_KEYS) return Say(error, NS_INTERNAL, "too many digests");
        keys[n][0] = signal.Type;
        std::memcpy(keys[n] + 1, digest.bytes.data(), 16);
        ++n;
      }
    }
    *count = n;
    return NS_OK;
  });
}

int ns_signal_type(const char* word, size_t size) {
  const std::string_view item(word, size);
  // Accepts the exact name or a single digit: "3" gives 3, while "0", "9" and "33" give 0.
  for (SignalType t = 1; t <= 8; ++t) {
    if (item == kSignalNames[t] || (item.size() == 1 && item[0] == '0' + t)) return t;
  }
  return 0;
}

int ns_compare(const uint8_t* old_stored, size_t old_size, const uint8_t* new_stored,
               size_t new_size, const ns_policy* policy, ns_alloc alloc, char** json,
               bool* same_machine, ns_error* error) {
  return Guard(error, [&]() -> int {
    // The policy is checked first, so a bad policy is reported as NS_INVALID_ARGUMENT whatever the
    // values hold.
    auto rules = PolicyOf(*policy);
    if (!rules) return Say(error, NS_INVALID_ARGUMENT, rules.error().message());
    auto before = Open(old_stored, old_size);
    if (!before) return Say(error, NS_INTERNAL, before.error().message());
    auto after = Open(new_stored, new_size);
    if (!after) return Say(error, NS_INTERNAL, after.error().message());
    // Old is compared to new in that order, and the decision applies the policy to the comparison.
    const Comparison comparison = Compare(before->decoded.Fingerprint, after->decoded.Fingerprint);
    const Decision decision = Decide(comparison, *rules);
    *same_machine = decision.SameMachine;
    // A NULL json asks for the decision only; alloc is then never called.
    if (json == nullptr) return NS_OK;
    return Hand(WithoutLineFeed(fleet::CompareJSON(comparison, *rules, decision,
                                                   before->decoded.Hash, after->decoded.Hash)),
                alloc, json, error);
  });
}

// If the allocation throws, Guard fills error and the function returns NULL.
ns_inventory* ns_inventory_new(ns_error* error) {
  ns_inventory* inventory = nullptr;
  Guard(error, [&]() -> int {
    inventory = new ns_inventory;
    return NS_OK;
  });
  return inventory;
}

// Deleting NULL does nothing, which is why the header can promise that NULL is accepted.
void ns_inventory_free(ns_inventory* inventory) { delete inventory; }

int ns_inventory_add(ns_inventory* inventory, const char* name, size_t name_size, int64_t line,
                     const uint8_t* stored, size_t size, ns_error* error) {
  return Guard(error, [&]() -> int {
    // Only the lower bound is checked here; larger lines are cast to size_t and handed to the
    // builder.
    if (line < 1)
      return Say(error, NS_INVALID_ARGUMENT,
                 "line " + std::to_string(line) + " is not from 1 to 4294967295");
    auto text = TextOf(stored, size);
    if (!text) return Say(error, NS_INTERNAL, text.error().message());
    // The hash is not needed (nullptr). The row is decoded into the inventory's reused scratch
    // before the builder takes it.
    if (auto decoded = inspect::decodeFingerprintInto(*text, inventory->scratch, nullptr);
        !decoded) {
      return Say(error, NS_INTERNAL, decoded.error().message());
    }
    auto added = inventory->builder.Add(std::string_view(name, name_size),
                                        static_cast<std::size_t>(line), inventory->scratch);
    // The builder's refusals concern the caller's rows, such as lines that do not go up, so they
    // are reported as NS_INVALID_ARGUMENT.
    if (!added) return Say(error, NS_INVALID_ARGUMENT, added.error().message());
    return NS_OK;
  });
}

int ns_inventory_finish(ns_inventory* inventory, ns_error* error) {
  return Guard(error, [&]() -> int {
    auto built = inventory->builder.Finish();
    if (!built) return Say(error, NS_INTERNAL, built.error().message());
    // From here on the queries can dereference the inventory.
    inventory->inventory = std::move(*built);
    return NS_OK;
  });
}

int ns_inventory_match(const ns_inventory* inventory, const uint8_t* query, size_t query_size,
                       const ns_policy* policy, ns_alloc alloc, char** json, ns_error* error) {
  return ns_inventory_match_with(inventory, nullptr, query, query_size, policy, alloc, json, error);
}

int ns_inventory_match_with(const ns_inventory* hot, const ns_inventory* cold, const uint8_t* query,
                            size_t query_size, const ns_policy* policy, ns_alloc alloc, char** json,
                            ns_error* error) {
  return Guard(error, [&]() -> int {
    auto rules = PolicyOf(*policy);
    if (!rules) return Say(error, NS_INVALID_ARGUMENT, rules.error().message());
    // A two-part inventory is refused for a policy whose MinSame is 0, before the query is
    // decoded.
    if (cold != nullptr && rules->MinSame == 0) {
      return Say(error, NS_INVALID_ARGUMENT, "an inventory in two parts needs min_same 1 or more");
    }
    auto value = Open(query, query_size);
    if (!value) return Say(error, NS_INTERNAL, value.error().message());
    const Fingerprint& print = value->decoded.Fingerprint;
    const MatchResult result =
        cold == nullptr
            ? hot->inventory->Match(print, *rules, fleet::kMatchListed)
            : hot->inventory->MatchWith(*cold->inventory, print, *rules, fleet::kMatchListed);
    // The match result's members are appended inside an object that is opened and closed here.
    std::string text = "{";
    fleet::AppendMatchResultJSON(text, result);
    text += "}";
    return Hand(text, alloc, json, error);
  });
}

size_t ns_inventory_rows(const ns_inventory* inventory) {
  // Returns 0 before ns_inventory_finish, when the optional is still empty.
  return inventory->inventory ? inventory->inventory->EntryCount() : 0;
}

int ns_inventory_clones(const ns_inventory* inventory, const ns_policy* policy, size_t shared_limit,
                        bool all_members, ns_alloc alloc, char*** objects, size_t* count,
                        ns_error* error) {
  return Guard(error, [&]() -> int {
    auto rules = PolicyOf(*policy);
    if (!rules) return Say(error, NS_INVALID_ARGUMENT, rules.error().message());
    CloneOptions options;
    options.SharedLimit = shared_limit;
    options.AllMembers = all_members;
    const std::vector<std::string> lines =
        fleet::ClonesJSON(inventory->inventory->Clones(*rules, options));
    // Allocates at least one slot, so that an empty result still gets a non-NULL array. *objects
    // and *count are written only when every line has been copied; if a copy fails, the earlier
    // copies are left in the allocator's memory.
    auto** out = static_cast<char**>(alloc(sizeof(char*) * std::max<std::size_t>(1, lines.size())));
    if (out == nullptr) return Say(error, NS_OUT_OF_MEMORY, "out of memory");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (const int kind = Hand(WithoutLineFeed(lines[i]), alloc, &out[i], error); kind != NS_OK) {
        return kind;
      }
    }
    *objects = out;
    *count = lines.size();
    return NS_OK;
  });
}

int ns_inventory_summary(const ns_inventory* inventory, const ns_policy* policy,
                         size_t shared_limit, ns_alloc alloc, char** json, ns_error* error) {
  return Guard(error, [&]() -> int {
    auto rules = PolicyOf(*policy);
    if (!rules) return Say(error, NS_INVALID_ARGUMENT, rules.error().message());
    CloneOptions options;
    options.SharedLimit = shared_limit;
    // The summary's two halves one after the other, on this thread.
    const Inventory& fleet = *inventory->inventory;
    // The rows are counted, then the clones are found and added to the same summary, both on this
    // backend's thread.
    fleet::Summary summary = fleet::CountInventory(fleet, 1);
    fleet::AddClones(summary, fleet::FindClones(fleet, *rules, options));
    return Hand(WithoutLineFeed(fleet::SummaryJSON(summary)), alloc, json, error);
  });
}

}  // extern "C"
