// An inventory keeps its entries flat: one fixed-size record per fingerprint line, all digests in
// one array (by entry, then type, ascending), names interned once in one character array with an
// open-addressing table of ids. The index holds, per signal type, one array of (digest, entry)
// sorted by digest, so the entries that share a digest are one binary search away and form one
// run, which is all that matching and clone finding walk.
//
// Reading goes by blocks of whole lines. Each block is cut into one part per thread at line ends;
// the threads decode their parts on their own, and the parts are merged in order, so names, line
// numbers and the first error come out the same whatever the number of threads.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>
#include <unordered_map>

#include "domain/error.h"
#include "fleet/line.h"
#include "inspect/inspect.h"

namespace nodestamp {
namespace {

constexpr std::size_t kTypes = 8;
constexpr std::size_t kBlockSize = std::size_t{8} << 20;
constexpr std::size_t kMaxLine = std::size_t{1} << 20;

// Names, each stored once, by id in the order they were first seen.
class NameTable {
 public:
  std::uint32_t Intern(std::string_view name) {
    if ((size() + 1) * 2 > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = Hash(name) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == 0) {
        const auto id = static_cast<std::uint32_t>(size());
        blob_.append(name);
        offsets_.push_back(blob_.size());
        slots_[slot] = id + 1;
        return id;
      }
      if (Get(slots_[slot] - 1) == name) return slots_[slot] - 1;
    }
  }

  std::string_view Get(std::uint32_t id) const {
    return std::string_view(blob_).substr(offsets_[id], offsets_[id + 1] - offsets_[id]);
  }

  std::size_t size() const { return offsets_.size() - 1; }

 private:
  static std::size_t Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

  void Grow() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(64, slots_.size() * 2), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t id = 0; id < size(); ++id) {
      std::size_t slot = Hash(Get(id)) & mask;
      while (slots[slot] != 0) slot = (slot + 1) & mask;
      slots[slot] = id + 1;
    }
    slots_ = std::move(slots);
  }

  std::string blob_;
  std::vector<std::size_t> offsets_{0};
  std::vector<std::uint32_t> slots_;  // id + 1, or 0 for a free slot
};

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

// The two halves of a digest as numbers that order like its bytes.
std::pair<std::uint64_t, std::uint64_t> Key(const std::array<std::uint8_t, 16>& bytes) {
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

unsigned ThreadCount(unsigned wanted) {
  if (wanted != 0) return wanted;
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs work(0) .. work(count - 1) on up to threads threads.
template <typename Work>
void Parallel(std::size_t count, unsigned threads, Work work) {
  if (count <= 1 || threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> pool;
  const std::size_t n = std::min<std::size_t>(threads, count);
  for (std::size_t t = 0; t < n; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) work(i);
    });
  }
}

// What one thread makes of its part of a block.
struct Part {
  std::string_view text;
  std::vector<Entry> entries;           // line relative to the part, first relative to digests
  std::vector<std::string_view> names;  // one per entry, in the block
  std::vector<Digest> digests;
  std::vector<LineProblem> problems;  // line relative to the part
  std::size_t lines = 0;
};

void DecodePart(Part& part, bool skip_invalid) {
  std::string_view text = part.text;
  // A compact line is some 250 bytes and carries about eight digests.
  part.entries.reserve(text.size() / 200);
  part.names.reserve(text.size() / 200);
  part.digests.reserve(text.size() / 25);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const auto number = static_cast<std::uint32_t>(++part.lines);
    auto parsed = fleet::ReadInventoryLine(line, false);
    if (!parsed) {
      part.problems.push_back({number, parsed.error().message()});
      if (!skip_invalid) return;
      continue;
    }
    if (!*parsed) continue;
    const Fingerprint& fp = (*parsed)->Decoded.Fingerprint;
    Entry entry;
    entry.line = number;
    entry.first = static_cast<std::uint32_t>(part.digests.size());
    entry.version = fp.Version;
    entry.platform = fp.Platform;
    entry.architecture = fp.Architecture;
    for (const Signal& signal : fp.Signals) {
      const std::size_t t = signal.Type - 1u;  // 1 to 8 in a decoded fingerprint
      entry.present |= static_cast<std::uint8_t>(1u << t);
      entry.state[t] = signal.State;
      entry.count[t] = static_cast<std::uint8_t>(signal.Values.size());
      part.digests.insert(part.digests.end(), signal.Values.begin(), signal.Values.end());
    }
    part.entries.push_back(entry);
    part.names.push_back((*parsed)->Name);
  }
}

// Cuts text into up to count parts that end at line ends. The parts of the last block are
// emptied and used again, so that their arrays keep the memory they have touched.
void Cut(std::string_view text, std::size_t count, std::vector<Part>& parts) {
  std::size_t used = 0;
  std::size_t begin = 0;
  for (std::size_t i = 1; i <= count && begin < text.size(); ++i) {
    std::size_t end = i == count ? text.size() : text.size() * i / count;
    if (end < begin) end = begin;
    if (end < text.size()) {
      const std::size_t newline = text.find('\n', end);
      end = newline == std::string_view::npos ? text.size() : newline + 1;
    }
    if (end > begin) {
      if (used == parts.size()) parts.emplace_back();
      Part& part = parts[used++];
      part.text = text.substr(begin, end - begin);
      part.entries.clear();
      part.names.clear();
      part.digests.clear();
      part.problems.clear();
      part.lines = 0;
    }
    begin = end;
  }
  parts.resize(used);
}

// The order of candidates: more signals the same first, then fewer changed.
int RankOrder(const ComparisonSummary& a, const ComparisonSummary& b) {
  if (a.Same != b.Same) return a.Same > b.Same ? -1 : 1;
  if (a.Changed != b.Changed) return a.Changed < b.Changed ? -1 : 1;
  return 0;
}

}  // namespace

struct Inventory::Store {
  std::vector<Entry> entries;
  std::vector<Digest> digests;
  NameTable names;
  std::array<std::vector<Posting>, kTypes> index;
  // Per type: where the postings whose digests begin with each run of directory_bits bits start.
  std::array<std::vector<std::uint32_t>, kTypes> directory;
  std::array<unsigned, kTypes> directory_bits{};
  std::vector<LineProblem> skipped;
  std::vector<Part> parts;  // of the block being read
  std::string source;
  InventoryOptions options;
  std::size_t lines = 0;
  std::size_t bytes = 0;

  // Decodes a block of whole lines and appends it; the error names the first bad line.
  Result<void> AddBlock(std::string_view block) {
    Cut(block, ThreadCount(options.Threads), parts);
    const bool skip = options.SkipInvalid;
    Parallel(parts.size(), ThreadCount(options.Threads),
             [&](std::size_t i) { DecodePart(parts[i], skip); });
    for (Part& part : parts) {
      if (!part.problems.empty() && !skip) {
        return Fail(source + ":" + std::to_string(lines + part.problems.front().Line) + ": " +
                    part.problems.front().Message);
      }
      for (LineProblem& problem : part.problems) {
        skipped.push_back({lines + problem.Line, std::move(problem.Message)});
      }
      if (lines + part.lines > std::numeric_limits<std::uint32_t>::max() ||
          digests.size() + part.digests.size() > std::numeric_limits<std::uint32_t>::max()) {
        return Fail(source + ": too many lines for one inventory");
      }
      for (std::size_t i = 0; i < part.entries.size(); ++i) {
        Entry entry = part.entries[i];
        entry.name = names.Intern(part.names[i]);
        entry.line += static_cast<std::uint32_t>(lines);
        entry.first += static_cast<std::uint32_t>(digests.size());
        entries.push_back(entry);
      }
      digests.insert(digests.end(), part.digests.begin(), part.digests.end());
      lines += part.lines;
    }
    bytes += block.size();
    if (options.Progress) options.Progress(lines, bytes);
    return {};
  }

  void BuildIndex() {
    std::vector<Part>().swap(parts);
    std::array<std::size_t, kTypes> sizes{};
    for (const Entry& entry : entries) {
      for (std::size_t t = 0; t < kTypes; ++t) sizes[t] += entry.count[t];
    }
    Parallel(kTypes, ThreadCount(options.Threads), [&](std::size_t t) {
      std::vector<Posting>& postings = index[t];
      postings.reserve(sizes[t]);
      for (std::uint32_t e = 0; e < entries.size(); ++e) {
        const Entry& entry = entries[e];
        if (entry.count[t] == 0) continue;
        std::size_t at = entry.first;
        for (std::size_t u = 0; u < t; ++u) at += entry.count[u];
        for (std::size_t k = 0; k < entry.count[t]; ++k) {
          postings.push_back(Posting{digests[at + k].bytes, e});
        }
      }
      std::sort(postings.begin(), postings.end(), [](const Posting& a, const Posting& b) {
        const auto ka = Key(a.digest);
        const auto kb = Key(b.digest);
        return ka != kb ? ka < kb : a.entry < b.entry;
      });
      // Digests are keyed hashes, spread evenly: their leading bits cut the array into buckets of
      // about one posting each, and a lookup searches its bucket only.
      directory_bits[t] = std::min<unsigned>(16, std::bit_width(postings.size()));
      std::vector<std::uint32_t>& buckets = directory[t];
      buckets.assign((std::size_t{1} << directory_bits[t]) + 1, 0);
      for (const Posting& p : postings) ++buckets[Bucket(t, p.digest) + 1];
      for (std::size_t b = 1; b < buckets.size(); ++b) buckets[b] += buckets[b - 1];
    });
  }

  // The bucket of a digest in the directory of type t.
  std::size_t Bucket(std::size_t t, const std::array<std::uint8_t, 16>& digest) const {
    const unsigned prefix = static_cast<unsigned>(digest[0]) << 8 | digest[1];
    return prefix >> (16 - directory_bits[t]);
  }

  Fingerprint FingerprintOf(std::size_t e) const {
    const Entry& entry = entries[e];
    Fingerprint fp{entry.version, entry.platform, entry.architecture, {}};
    std::size_t at = entry.first;
    for (std::size_t t = 0; t < kTypes; ++t) {
      if ((entry.present & (1u << t)) == 0) continue;
      Signal signal{static_cast<SignalType>(t + 1), entry.state[t], {}};
      signal.Values.assign(digests.begin() + static_cast<std::ptrdiff_t>(at),
                           digests.begin() + static_cast<std::ptrdiff_t>(at + entry.count[t]));
      at += entry.count[t];
      fp.Signals.push_back(std::move(signal));
    }
    return fp;
  }

  // The run of postings of type t holding the digest.
  std::pair<const Posting*, const Posting*> Holders(std::size_t t, const Digest& digest) const {
    const std::vector<Posting>& postings = index[t];
    const std::size_t bucket = Bucket(t, digest.bytes);
    const Posting* begin = postings.data() + directory[t][bucket];
    const Posting* end = postings.data() + directory[t][bucket + 1];
    return std::equal_range(begin, end, Posting{digest.bytes, 0}, DigestLess{});
  }
};

std::string_view MatchOutcomeName(MatchOutcome outcome) {
  switch (outcome) {
    case MatchOutcome::Matched:
      return "match";
    case MatchOutcome::NoMatch:
      return "no match";
    case MatchOutcome::Ambiguous:
      return "ambiguous";
  }
  return "no match";
}

bool IdentifiesOneMachine(SignalType type) {
  return type >= SignalProductUUID && type <= SignalTPMEndorsementKey && type != SignalMACAddresses;
}

Inventory::Inventory() : store_(std::make_unique<Store>()) {}
Inventory::Inventory(Inventory&&) noexcept = default;
Inventory& Inventory::operator=(Inventory&&) noexcept = default;
Inventory::~Inventory() = default;

Result<Inventory> Inventory::Read(std::FILE* stream, std::string_view source,
                                  const InventoryOptions& options) {
  Inventory inventory;
  Store& store = *inventory.store_;
  store.source = std::string(source);
  store.options = options;
  // Room for the lines a file of this size holds at most, so that the arrays never move; pages
  // that stay unused are never touched and cost no memory.
  struct stat status {};
  if (fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode)) {
    const auto lines = std::min<std::size_t>(static_cast<std::size_t>(status.st_size) / 150,
                                             std::numeric_limits<std::uint32_t>::max() / 64);
    store.entries.reserve(lines);
    store.digests.reserve(lines * 12);
  }
  std::string buffer(kBlockSize, '\0');
  std::size_t carry = 0;  // bytes of an unfinished line at the front of the buffer
  while (true) {
    if (buffer.size() < carry + kBlockSize) buffer.resize(carry + kBlockSize);
    errno = 0;
    const std::size_t got = std::fread(buffer.data() + carry, 1, kBlockSize, stream);
    if (std::ferror(stream)) {
      const int saved = errno;
      return Fail("read " + store.source + ": " +
                  (saved != 0 ? std::strerror(saved) : "read error"));
    }
    const std::size_t have = carry + got;
    if (got < kBlockSize) {
      if (auto added = store.AddBlock(std::string_view(buffer.data(), have)); !added) {
        return std::unexpected(std::move(added.error()));
      }
      break;
    }
    const std::size_t newline = std::string_view(buffer.data(), have).rfind('\n');
    if (newline == std::string_view::npos) {
      if (have > kMaxLine) {
        return Fail(store.source + ":" + std::to_string(store.lines + 1) +
                    ": line longer than 1 MiB");
      }
      carry = have;
      continue;
    }
    if (auto added = store.AddBlock(std::string_view(buffer.data(), newline + 1)); !added) {
      return std::unexpected(std::move(added.error()));
    }
    carry = have - newline - 1;
    std::memmove(buffer.data(), buffer.data() + newline + 1, carry);
  }
  store.BuildIndex();
  return inventory;
}

Result<Inventory> Inventory::Parse(std::string_view text, std::string_view source,
                                   const InventoryOptions& options) {
  Inventory inventory;
  Store& store = *inventory.store_;
  store.source = std::string(source);
  store.options = options;
  if (auto added = store.AddBlock(text); !added) return std::unexpected(std::move(added.error()));
  store.BuildIndex();
  return inventory;
}

std::size_t Inventory::Entries() const { return store_->entries.size(); }
std::size_t Inventory::Names() const { return store_->names.size(); }
const std::vector<LineProblem>& Inventory::Skipped() const { return store_->skipped; }

std::string_view Inventory::EntryName(std::size_t entry) const {
  return store_->names.Get(store_->entries[entry].name);
}

std::size_t Inventory::EntryLine(std::size_t entry) const { return store_->entries[entry].line; }

Fingerprint Inventory::EntryFingerprint(std::size_t entry) const {
  return store_->FingerprintOf(entry);
}

MatchResult Inventory::Match(const Fingerprint& query, const Policy& policy) const {
  const Store& store = *store_;
  std::vector<std::uint32_t> candidates;
  if (policy.MinSame == 0) {
    // Entries that share nothing with the query can pass: every one must be looked at.
    candidates.resize(store.entries.size());
    for (std::uint32_t e = 0; e < candidates.size(); ++e) candidates[e] = e;
  } else {
    for (const Signal& signal : query.Signals) {
      if (signal.State != StateAvailable || signal.Type < 1 || signal.Type > kTypes) continue;
      for (const Digest& digest : signal.Values) {
        const auto [begin, end] = store.Holders(signal.Type - 1u, digest);
        for (const Posting* p = begin; p != end; ++p) candidates.push_back(p->entry);
      }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  }
  // The best accepted entry of each name.
  std::vector<Candidate> best;
  std::unordered_map<std::uint32_t, std::size_t> slot_of_name;
  std::optional<Candidate> closest;
  for (const std::uint32_t e : candidates) {
    const Entry& entry = store.entries[e];
    Comparison comparison = Compare(store.FingerprintOf(e), query);
    Decision decision = Decide(comparison, policy);
    if (!decision.SameMachine) {
      if (comparison.Summary.Same == 0) continue;
      const int order = closest ? RankOrder(comparison.Summary, closest->Comparison.Summary) : -1;
      if (order < 0 || (order == 0 && entry.line > closest->Line)) {
        closest = Candidate{std::string(store.names.Get(entry.name)), entry.line,
                            std::move(comparison), std::move(decision)};
      }
      continue;
    }
    const auto [it, fresh] = slot_of_name.try_emplace(entry.name, best.size());
    if (fresh) best.emplace_back();
    Candidate& slot = best[it->second];
    const int order = fresh ? -1 : RankOrder(comparison.Summary, slot.Comparison.Summary);
    if (order < 0 || (order == 0 && entry.line > slot.Line)) {
      slot = Candidate{std::string(store.names.Get(entry.name)), entry.line, std::move(comparison),
                       std::move(decision)};
    }
  }
  MatchResult result;
  if (best.empty()) {
    result.Closest = std::move(closest);
    return result;
  }
  ComparisonSummary top = best.front().Comparison.Summary;
  for (const Candidate& c : best) {
    if (RankOrder(c.Comparison.Summary, top) < 0) top = c.Comparison.Summary;
  }
  for (Candidate& c : best) {
    if (RankOrder(c.Comparison.Summary, top) == 0) result.Best.push_back(std::move(c));
  }
  std::sort(result.Best.begin(), result.Best.end(),
            [](const Candidate& a, const Candidate& b) { return a.Line < b.Line; });
  result.Outcome = result.Best.size() == 1 ? MatchOutcome::Matched : MatchOutcome::Ambiguous;
  return result;
}

std::vector<CloneGroup> Inventory::Clones(const Policy& policy) const {
  const Store& store = *store_;
  const std::size_t names = store.names.size();
  std::vector<std::uint32_t> parent(names);
  for (std::uint32_t n = 0; n < names; ++n) parent[n] = n;
  const auto root = [&](std::uint32_t n) {
    while (parent[n] != n) n = parent[n] = parent[parent[n]];
    return n;
  };
  // Each run of equal digests in the index: the postings that hold one digest of one type.
  const auto each_run = [&](std::size_t t, auto visit) {
    const std::vector<Posting>& postings = store.index[t];
    for (std::size_t i = 0; i < postings.size();) {
      std::size_t j = i + 1;
      while (j < postings.size() && Key(postings[j].digest) == Key(postings[i].digest)) ++j;
      if (j - i >= 2) visit(&postings[i], &postings[j]);
      i = j;
    }
  };
  for (std::size_t t = 0; t < kTypes; ++t) {
    if (!IdentifiesOneMachine(static_cast<SignalType>(t + 1))) continue;
    each_run(t, [&](const Posting* begin, const Posting* end) {
      std::uint32_t first = root(store.entries[begin->entry].name);
      for (const Posting* p = begin + 1; p != end; ++p) {
        const std::uint32_t other = root(store.entries[p->entry].name);
        parent[std::max(first, other)] = std::min(first, other);
        first = std::min(first, other);
      }
    });
  }
  // Roots are the smallest name id of their set, and ids follow first lines, so numbering the
  // groups as their roots come gives them in the order of their first lines.
  std::vector<std::uint32_t> size(names, 0);
  for (std::uint32_t n = 0; n < names; ++n) ++size[root(n)];
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> group_of(names, kNone);
  std::vector<CloneGroup> groups;
  std::vector<std::vector<std::uint32_t>> member_ids;
  for (std::uint32_t n = 0; n < names; ++n) {
    const std::uint32_t r = root(n);
    if (size[r] < 2) continue;
    if (group_of[r] == kNone) {
      group_of[r] = static_cast<std::uint32_t>(groups.size());
      groups.emplace_back();
      member_ids.emplace_back();
    }
    group_of[n] = group_of[r];
    member_ids[group_of[r]].push_back(n);
  }
  if (groups.empty()) return groups;

  std::vector<std::array<bool, kTypes>> shared(groups.size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> holders;  // (group, name)
  for (std::size_t t = 0; t < kTypes; ++t) {
    each_run(t, [&](const Posting* begin, const Posting* end) {
      holders.clear();
      for (const Posting* p = begin; p != end; ++p) {
        const std::uint32_t name = store.entries[p->entry].name;
        if (group_of[name] != kNone) holders.emplace_back(group_of[name], name);
      }
      std::sort(holders.begin(), holders.end());
      for (std::size_t i = 1; i < holders.size(); ++i) {
        if (holders[i].first == holders[i - 1].first && holders[i].second != holders[i - 1].second)
          shared[holders[i].first][t] = true;
      }
    });
  }

  // The entries and first line of every grouped name.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> entries_of;
  for (std::uint32_t e = 0; e < store.entries.size(); ++e) {
    const std::uint32_t name = store.entries[e].name;
    if (group_of[name] != kNone) entries_of[name].push_back(e);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    CloneGroup& group = groups[g];
    for (std::size_t t = 0; t < kTypes; ++t) {
      if (shared[g][t]) group.Shared.push_back(static_cast<SignalType>(t + 1));
    }
    const std::vector<std::uint32_t>& first_entries = entries_of[member_ids[g].front()];
    std::vector<Fingerprint> first_prints;
    for (const std::uint32_t e : first_entries) first_prints.push_back(store.FingerprintOf(e));
    group.SameMachine = true;
    for (const std::uint32_t name : member_ids[g]) {
      const std::vector<std::uint32_t>& own = entries_of[name];
      CloneMember member{std::string(store.names.Get(name)), store.entries[own.front()].line, true,
                         ""};
      if (name != member_ids[g].front()) {
        std::optional<Candidate> pick;
        for (const std::uint32_t e : own) {
          const Fingerprint fp = store.FingerprintOf(e);
          for (const Fingerprint& old : first_prints) {
            Comparison comparison = Compare(old, fp);
            Decision decision = Decide(comparison, policy);
            const bool better = !pick || decision.SameMachine > pick->Decision.SameMachine ||
                                (decision.SameMachine == pick->Decision.SameMachine &&
                                 RankOrder(comparison.Summary, pick->Comparison.Summary) < 0);
            if (better) pick = Candidate{"", 0, std::move(comparison), std::move(decision)};
          }
        }
        member.SameMachine = pick->Decision.SameMachine;
        member.Reason = pick->Decision.Reason;
        group.SameMachine = group.SameMachine && member.SameMachine;
      }
      group.Members.push_back(std::move(member));
    }
  }
  return groups;
}

}  // namespace nodestamp
