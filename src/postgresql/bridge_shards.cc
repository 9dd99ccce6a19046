// Partial answers of partitions and their merge. A partition ranks its own rows with the
// inventory's matching and sends what the merge needs: the names that rank first (at most as many
// as match lists, the first by line), how many names rank first, and, when it accepts none, its
// closest entry. Every name lives in one partition, so the answer over all of them follows: the
// best rank is the best of the partitions' best ranks, the names of that rank are those of the
// partitions that reach it (their counts add up, and the first few by line are among their
// lists), and with nothing accepted anywhere, the closest entry is the best of the partitions'
// closest entries, a later line first among equals. Candidates travel as stored values, and the
// merge compares them with the query again, so that an answer is rendered by the same code as
// one server's.
#include "postgresql/bridge_shards.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/answer_json.h"
#include "fleet/builder.h"
#include "fleet/index.h"
#include "fleet/inventory.h"
#include "infrastructure/codec/codec.h"
#include "inspect/decode.h"
#include "inspect/inspect.h"
#include "postgresql/bridge_support.h"

namespace nodestamp::postgresql {
namespace {

// The layout of a partial answer; a partition that writes another is of another version.
constexpr std::string_view kMagic = "NSP\x01";

// A stored value decoded again into fingerprint; it was checked when it was stored.
Result<void> DecodeStored(std::span<const std::uint8_t> stored, Fingerprint& fingerprint) {
  if (stored.size() <= NS_STORED_HEAD || stored[0] != NS_FORMAT) {
    return Fail("stored value of an unknown format");
  }
  auto text = codec::compactText(stored.subspan(NS_STORED_HEAD));
  if (!text) return std::unexpected(std::move(text.error()));
  return inspect::decodeFingerprintInto(*text, fingerprint, nullptr);
}

struct Row {
  std::uint64_t line = 0;
  std::string name;
  std::vector<std::uint8_t> stored;
};

// What a partition answers.
struct Partial {
  std::string version;
  std::uint64_t tied = 0;
  std::vector<Row> best;
  std::optional<Row> closest;
};

void PutNumber(std::string& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * (bytes - 1 - i)));
}

void PutRow(std::string& out, const Row& row) {
  PutNumber(out, row.line, 8);
  PutNumber(out, row.name.size(), 4);
  out += row.name;
  PutNumber(out, row.stored.size(), 4);
  out.append(reinterpret_cast<const char*>(row.stored.data()), row.stored.size());
}

std::string Write(const Partial& partial) {
  std::string out(kMagic);
  PutNumber(out, partial.version.size(), 1);
  out += partial.version;
  PutNumber(out, partial.tied, 8);
  PutNumber(out, partial.best.size(), 1);
  for (const Row& row : partial.best) PutRow(out, row);
  PutNumber(out, partial.closest ? 1 : 0, 1);
  if (partial.closest) PutRow(out, *partial.closest);
  return out;
}

// Reads a partial answer, checking every length against what is left.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool Number(std::size_t size, std::uint64_t& value) {
    if (bytes_.size() < size) return false;
    value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes_[i];
    bytes_ = bytes_.subspan(size);
    return true;
  }
  bool Bytes(std::size_t size, std::span<const std::uint8_t>& out) {
    if (bytes_.size() < size) return false;
    out = bytes_.first(size);
    bytes_ = bytes_.subspan(size);
    return true;
  }
  bool RowInto(Row& row) {
    std::uint64_t size = 0;
    std::span<const std::uint8_t> part;
    if (!Number(8, row.line) || !Number(4, size) || !Bytes(size, part)) return false;
    row.name.assign(part.begin(), part.end());
    if (!Number(4, size) || !Bytes(size, part)) return false;
    row.stored.assign(part.begin(), part.end());
    return true;
  }
  bool Done() const { return bytes_.empty(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The partial answer's version, or nothing when it is not one of this layout at all.
std::optional<Partial> Read(std::span<const std::uint8_t> bytes, bool& same_layout) {
  same_layout =
      bytes.size() >= kMagic.size() && std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) == 0;
  if (!same_layout) return std::nullopt;
  Reader reader(bytes.subspan(kMagic.size()));
  Partial out;
  std::uint64_t size = 0;
  std::span<const std::uint8_t> version;
  if (!reader.Number(1, size) || !reader.Bytes(size, version)) return std::nullopt;
  out.version.assign(version.begin(), version.end());
  std::uint64_t count = 0;
  if (!reader.Number(8, out.tied) || !reader.Number(1, count)) return std::nullopt;
  out.best.resize(count);
  for (Row& row : out.best) {
    if (!reader.RowInto(row)) return std::nullopt;
  }
  std::uint64_t has_closest = 0;
  if (!reader.Number(1, has_closest) || has_closest > 1) return std::nullopt;
  if (has_closest == 1 && !reader.RowInto(out.closest.emplace())) return std::nullopt;
  if (!reader.Done()) return std::nullopt;
  return out;
}

// A candidate of the merged answer: an entry compared with the query again.
struct Scored {
  const Row* row = nullptr;
  Comparison comparison;
};

Result<Scored> Score(const Row& row, const Fingerprint& query, Fingerprint& scratch) {
  if (auto decoded = DecodeStored(row.stored, scratch); !decoded) {
    return std::unexpected(std::move(decoded.error()));
  }
  return Scored{&row, Compare(scratch, query)};
}

Candidate CandidateOf(const Scored& s, const Policy& policy) {
  return Candidate{s.row->name, static_cast<std::size_t>(s.row->line), s.comparison,
                   Decide(s.comparison, policy)};
}

}  // namespace
}  // namespace nodestamp::postgresql

using namespace nodestamp;
using namespace nodestamp::postgresql;

struct ns_part {
  Fingerprint query;
  Policy policy;
  std::vector<Row> rows;
};

extern "C" {

ns_part* ns_part_new(const uint8_t* query, size_t query_size, const ns_policy* policy,
                     ns_error* error) {
  ns_part* part = nullptr;
  Guard(error, [&]() -> int {
    auto rules = PolicyOf(*policy);
    if (!rules) return Say(error, NS_INVALID_ARGUMENT, rules.error().message());
    auto made = std::make_unique<ns_part>();
    made->policy = std::move(*rules);
    if (auto decoded = DecodeStored({query, query_size}, made->query); !decoded) {
      return Say(error, NS_INTERNAL, decoded.error().message());
    }
    part = made.release();
    return NS_OK;
  });
  return part;
}

void ns_part_free(ns_part* part) { delete part; }

int ns_part_add(ns_part* part, const char* name, size_t name_size, int64_t line,
                const uint8_t* stored, size_t size, ns_error* error) {
  return Guard(error, [&]() -> int {
    if (line < 1 || line > 4294967295) {
      return Say(error, NS_INVALID_ARGUMENT,
                 "line " + std::to_string(line) + " is not from 1 to 4294967295");
    }
    part->rows.push_back(Row{static_cast<std::uint64_t>(line), std::string(name, name_size),
                             std::vector<std::uint8_t>(stored, stored + size)});
    return NS_OK;
  });
}

int ns_part_answer(ns_part* part, const char* version, ns_alloc alloc, uint8_t** bytes,
                   size_t* size, ns_error* error) {
  return Guard(error, [&]() -> int {
    Partial partial;
    partial.version = version;
    if (partial.version.size() > NS_MAX_VERSION) {
      return Say(error, NS_INTERNAL, "version too long");
    }
    if (part != nullptr && !part->rows.empty()) {
      std::vector<Row>& rows = part->rows;
      std::sort(rows.begin(), rows.end(),
                [](const Row& a, const Row& b) { return a.line < b.line; });
      Inventory::Builder builder("partition", 1);  // one thread: a server backend starts none
      Fingerprint scratch;
      for (const Row& row : rows) {
        if (auto decoded = DecodeStored(row.stored, scratch); !decoded) {
          return Say(error, NS_INTERNAL, decoded.error().message());
        }
        if (auto added = builder.Add(row.name, row.line, scratch); !added) {
          return Say(error, NS_INVALID_ARGUMENT, added.error().message());
        }
      }
      auto inventory = builder.Finish();
      if (!inventory) return Say(error, NS_INTERNAL, inventory.error().message());
      const MatchResult result = inventory->Match(part->query, part->policy, fleet::kMatchListed);
      const auto row_at = [&](std::size_t line) -> const Row& {
        return *std::lower_bound(rows.begin(), rows.end(), line,
                                 [](const Row& r, std::size_t l) { return r.line < l; });
      };
      partial.tied = result.Tied;
      for (const Candidate& c : result.Best) partial.best.push_back(row_at(c.Line));
      if (result.Closest) partial.closest = row_at(result.Closest->Line);
    }
    const std::string written = Write(partial);
    auto* out = static_cast<uint8_t*>(alloc(std::max<std::size_t>(1, written.size())));
    if (out == nullptr) return Say(error, NS_OUT_OF_MEMORY, "out of memory");
    std::memcpy(out, written.data(), written.size());
    *bytes = out;
    *size = written.size();
    return NS_OK;
  });
}

int ns_parts_merge(const uint8_t* const* partials, const size_t* sizes, size_t count,
                   const uint8_t* query, size_t query_size, const ns_policy* policy,
                   const char* version, ns_alloc alloc, char** json, size_t* which,
                   char other_version[NS_MAX_VERSION + 1], ns_error* error) {
  return Guard(error, [&]() -> int {
    auto rules = PolicyOf(*policy);
    if (!rules) return Say(error, NS_INVALID_ARGUMENT, rules.error().message());
    Fingerprint asked;
    if (auto decoded = DecodeStored({query, query_size}, asked); !decoded) {
      return Say(error, NS_INTERNAL, decoded.error().message());
    }
    std::vector<Partial> parts;
    parts.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      bool same_layout = false;
      std::optional<Partial> partial = Read({partials[i], sizes[i]}, same_layout);
      if (!same_layout || (partial && partial->version != version)) {
        *which = i;
        const std::string other = same_layout ? partial->version : "unknown";
        const std::size_t n = std::min<std::size_t>(other.size(), NS_MAX_VERSION);
        std::memcpy(other_version, other.data(), n);
        other_version[n] = '\0';
        return Say(error, NS_OTHER_VERSION, "a partial answer of another version");
      }
      if (!partial) return Say(error, NS_INTERNAL, "a partial answer cut short or overlong");
      parts.push_back(std::move(*partial));
    }

    Fingerprint scratch;
    MatchResult result;
    // The best rank of each partition that accepts a name, and the best of them.
    std::vector<Scored> best;
    for (const Partial& p : parts) {
      if (p.tied == 0) continue;
      if (p.best.empty()) return Say(error, NS_INTERNAL, "a partial answer ties names unlisted");
      for (const Row& row : p.best) {
        auto scored = Score(row, asked, scratch);
        if (!scored) return Say(error, NS_INTERNAL, scored.error().message());
        best.push_back(std::move(*scored));
      }
    }
    if (best.empty()) {
      std::optional<Scored> closest;
      for (const Partial& p : parts) {
        if (!p.closest) continue;
        auto scored = Score(*p.closest, asked, scratch);
        if (!scored) return Say(error, NS_INTERNAL, scored.error().message());
        const int order =
            closest ? fleet::RankOrder(scored->comparison.Summary, closest->comparison.Summary)
                    : -1;
        if (order < 0 || (order == 0 && scored->row->line > closest->row->line)) {
          closest = std::move(*scored);
        }
      }
      if (closest) result.Closest = CandidateOf(*closest, *rules);
    } else {
      ComparisonSummary top = best.front().comparison.Summary;
      for (const Scored& s : best) {
        if (fleet::RankOrder(s.comparison.Summary, top) < 0) top = s.comparison.Summary;
      }
      // The partitions whose names rank with the best: every name they tie, and the first few
      // of their lists by line.
      std::vector<const Scored*> first;
      std::size_t at = 0;
      for (const Partial& p : parts) {
        if (p.tied == 0) continue;
        const bool ranks_first = fleet::RankOrder(best[at].comparison.Summary, top) == 0;
        if (ranks_first) result.Tied += p.tied;
        for (std::size_t i = 0; i < p.best.size(); ++i, ++at) {
          if (ranks_first) first.push_back(&best[at]);
        }
      }
      std::sort(first.begin(), first.end(),
                [](const Scored* a, const Scored* b) { return a->row->line < b->row->line; });
      first.resize(std::min(first.size(), fleet::kMatchListed));
      for (const Scored* s : first) result.Best.push_back(CandidateOf(*s, *rules));
      result.Outcome = result.Tied == 1 ? MatchOutcome::Matched : MatchOutcome::Ambiguous;
    }
    std::string text = "{";
    fleet::AppendMatchResultJSON(text, result);
    text += "}";
    auto* copy = static_cast<char*>(alloc(text.size() + 1));
    if (copy == nullptr) return Say(error, NS_OUT_OF_MEMORY, "out of memory");
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *json = copy;
    return NS_OK;
  });
}

}  // extern "C"
