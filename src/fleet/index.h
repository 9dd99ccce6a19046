// The inside of an inventory, shared by its reader, its index and its two queries. Entries are
// flat: one fixed-size record per fingerprint line, all digests in one array (by entry, then type,
// ascending), names interned once. The index holds, per signal type, one array of (digest, entry)
// sorted by digest then entry, so the entries that share a digest are one binary search away and
// form one run, sorted by entry, which is all that matching and clone finding walk.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fleet/inventory.h"
#include "fleet/name_table.h"
#include "fleet/uninitialized.h"
#include "inspect/inspect.h"

namespace nodestamp {
namespace fleet {

constexpr std::size_t kTypes = 8;

struct Entry {
  std::uint32_t name = 0;
  std::uint32_t line = 0;
  std::uint32_t first = 0;  // its first digest in the digest array
  std::uint8_t version = 0;
  std::uint8_t platform = 0;
  std::uint8_t architecture = 0;
  std::uint8_t present = 0;  // bit t-1 set when the fingerprint carries signal type t
  std::array<std::uint8_t, kTypes> state{};
  std::array<std::uint8_t, kTypes> count{};
};

struct Posting {
  std::array<std::uint8_t, 16> digest;
  std::uint32_t entry;
};

using Postings = UninitializedVector<Posting>;

// The two halves of a digest as numbers that order like its bytes.
inline std::pair<std::uint64_t, std::uint64_t> Key(const std::array<std::uint8_t, 16>& bytes) {
  std::uint64_t hi;
  std::uint64_t lo;
  std::memcpy(&hi, bytes.data(), 8);
  std::memcpy(&lo, bytes.data() + 8, 8);
  if constexpr (std::endian::native == std::endian::little) {
    hi = __builtin_bswap64(hi);
    lo = __builtin_bswap64(lo);
  }
  return {hi, lo};
}

// Orders postings by digest only; a type the algorithms inline, unlike a function pointer.
struct DigestLess {
  bool operator()(const Posting& a, const Posting& b) const {
    return Key(a.digest) < Key(b.digest);
  }
};

// The order of candidates: more signals the same first, then fewer changed.
inline int RankOrder(const ComparisonSummary& a, const ComparisonSummary& b) {
  if (a.Same != b.Same) return a.Same > b.Same ? -1 : 1;
  if (a.Changed != b.Changed) return a.Changed < b.Changed ? -1 : 1;
  return 0;
}

// Entries alike in everything a comparison with a query looks at once their shared digests are
// known: platform, architecture, which signals they carry, their states and digest counts, and
// how many of a given set of digests they hold per type.
using Shape = std::array<std::uint8_t, 4 + 3 * kTypes>;

// The entries that hold some of a set of widely shared digests (or, for a policy that needs no
// signal the same, every entry), sorted into classes of one shape each.
struct ShapeClasses {
  struct Class {
    Shape shape{};
    std::vector<std::uint32_t> entries;  // descending, so the latest line comes first
    // From the shape, bit t-1 for signal type t: available, and holding a hot digest.
    std::uint8_t available = 0;
    std::uint8_t shared = 0;
  };
  // The names of the members of some classes, each with its latest member.
  struct Names {
    std::vector<std::uint32_t> latest;                             // ascending
    std::vector<std::pair<std::uint32_t, std::uint32_t>> by_name;  // (name, latest), by name
  };
  std::vector<Class> classes;
  std::size_t size = 0;  // entries in all classes

  // The names of the classes that ranked first for a query, by those classes' places, made once
  // and used by every query that ranks the same classes first.
  mutable std::mutex names_lock;
  mutable std::map<std::vector<std::uint32_t>, std::shared_ptr<const Names>> names;
  mutable std::size_t names_cached = 0;  // pairs held by names
};

class EntriesByName;  // fleet/by_name.h

}  // namespace fleet

struct Inventory::Store {
  fleet::UninitializedVector<fleet::Entry> entries;
  fleet::UninitializedVector<Digest> digests;
  fleet::NameTable names;
  std::array<fleet::Postings, fleet::kTypes> index;
  // Per type: where the postings whose digests begin with each run of directory_bits bits start.
  std::array<std::vector<std::uint32_t>, fleet::kTypes> directory;
  std::array<unsigned, fleet::kTypes> directory_bits{};
  std::vector<LineProblem> skipped;
  std::string source;
  InventoryOptions options;
  std::size_t lines = 0;
  std::size_t bytes = 0;

  // The shape classes of the entries that hold some of a set of hot digests, by that set (type
  // and digest, sorted) and whether every entry is wanted; made once, used by every query that
  // holds the same hot digests.
  mutable std::mutex hot_lock;
  mutable std::map<
      std::pair<std::vector<std::pair<std::size_t, std::array<std::uint8_t, 16>>>, bool>,
      std::shared_ptr<const fleet::ShapeClasses>>
      hot_classes;
  mutable std::size_t hot_cached = 0;  // entries held by hot_classes

  // The entries of each name, made by the first walk by name that asks (fleet/by_name.h).
  mutable std::once_flag by_name_once;
  mutable std::unique_ptr<const fleet::EntriesByName> by_name;

  // Sorts the postings of every type and builds their directories.
  [[nodiscard]] Result<void> BuildIndex();

  // The bucket of a digest in the directory of type t.
  std::size_t Bucket(std::size_t t, const std::array<std::uint8_t, 16>& digest) const {
    const unsigned prefix = static_cast<unsigned>(digest[0]) << 8 | digest[1];
    return prefix >> (16 - directory_bits[t]);
  }

  Fingerprint FingerprintOf(std::size_t e) const;

  // The entries of each name, made on the first call; safe to call from several threads at once.
  const fleet::EntriesByName& ByName() const;

  // FingerprintOf into fingerprint, using the memory of the signals it holds again.
  void FingerprintInto(std::size_t e, Fingerprint& fingerprint) const;

  // The run of postings of type t holding the digest.
  std::pair<const fleet::Posting*, const fleet::Posting*> Holders(std::size_t t,
                                                                  const Digest& digest) const;
};

}  // namespace nodestamp
