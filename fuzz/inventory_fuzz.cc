// Feeds hostile text to the inventory reader as an inventory whose bad lines are skipped. Whatever
// the input, reading must not crash; every line is either an entry, a skipped line or blank, and
// each entry is what reading its line alone gives; matching an entry's own fingerprint, the same
// with one part replaced or with only one signal's digests kept (a query the policies needing two
// refuse), and a stranger that keeps one of its digests or none gives what
// comparing it with every entry gives (outcome, names, lines, verdicts, reasons, closest entry)
// under three policies, and under the one that asks for nothing the entry's name is among the
// best; clone finding completes. Lines repeated many times make digests that the index treats as
// widely held, so the seeds hold such an inventory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/inventory.h"
#include "fleet/pairwise_testing.h"
#include "inspect/inspect.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// A digest no line is likely to hold, told apart by n.
nodestamp::Digest Fresh(const nodestamp::Digest& d, std::size_t n) {
  nodestamp::Digest out = d;
  for (std::uint8_t& b : out.bytes) b = static_cast<std::uint8_t>(b ^ 0x5A ^ n);
  return out;
}

// The shapes a query of a fleet takes, from an entry's fingerprint: the entry itself, the entry
// with one digest of its disk or network addresses replaced (kind 1), and a machine never
// enrolled that keeps only the entry's first digest (kind 2, a stranger sharing perhaps a widely
// held digest) or nothing (kind 3), and the entry with every signal but `keep` changed (kind 4, a
// query sharing one signal, closest perhaps to a class of many entries).
nodestamp::Fingerprint Shaped(nodestamp::Fingerprint fp, int kind, nodestamp::SignalType keep) {
  bool kept = false;
  for (nodestamp::Signal& s : fp.Signals) {
    if (kind == 4 && s.Type == keep) continue;
    for (std::size_t i = 0; i < s.Values.size(); ++i) {
      nodestamp::Digest& d = s.Values[i];
      if (kind == 1 && i == 0 &&
          (s.Type == nodestamp::SignalSystemDisk || s.Type == nodestamp::SignalMACAddresses)) {
        d = Fresh(d, 1);
      } else if (kind == 2 && !kept) {
        kept = true;
      } else if (kind >= 2) {
        d = Fresh(d, i);
      }
    }
    std::sort(s.Values.begin(), s.Values.end());
    s.Values.erase(std::unique(s.Values.begin(), s.Values.end()), s.Values.end());
  }
  return fp;
}

bool SameCandidate(const nodestamp::Candidate& a, const nodestamp::Candidate& b) {
  return a.Name == b.Name && a.Line == b.Line && a.Comparison.Signals == b.Comparison.Signals &&
         a.Decision.Reason == b.Decision.Reason;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nodestamp;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  InventoryOptions options;
  options.SkipInvalid = true;
  options.Threads = 1 + size % 3;
  auto inventory = Inventory::Parse(text, "fuzz", options);
  Require(inventory.has_value());

  std::vector<std::string_view> lines;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  std::size_t entry = 0;
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto line = ParseInventoryLine(lines[i]);
    if (!line) {
      Require(skipped < inventory->Skipped().size() && inventory->Skipped()[skipped].Line == i + 1);
      ++skipped;
    } else if (*line) {
      Require(entry < inventory->EntryCount() && inventory->EntryLine(entry) == i + 1);
      Require(inventory->EntryName(entry) == (*line)->Name);
      Require(inventory->EntryFingerprint(entry) == (*line)->Decoded.Fingerprint);
      ++entry;
    }
  }
  Require(entry == inventory->EntryCount() && skipped == inventory->Skipped().size());

  const Policy anything{0, {}};
  const Policy policies[] = {anything, {1, {}}, DefaultPolicy()};
  // Comparing with every entry costs the square of their number: the first entries stand for all,
  // the first few of them in every shape.
  for (std::size_t e = 0; e < std::min<std::size_t>(inventory->EntryCount(), 12); ++e) {
    for (int kind = 0; kind < 5; ++kind) {
      if (e >= 4 && kind != 0 && kind != 4) continue;
      const Fingerprint query =
          Shaped(inventory->EntryFingerprint(e), kind, static_cast<SignalType>(1 + e % 8));
      for (const Policy& policy : policies) {
        const MatchResult got = inventory->Match(query, policy);
        const MatchResult want = fleet::testing::PairwiseMatch(*inventory, query, policy);
        Require(got.Outcome == want.Outcome);
        Require(got.Best.size() == want.Best.size() && got.Tied == want.Best.size());
        for (std::size_t i = 0; i < got.Best.size(); ++i) {
          Require(SameCandidate(got.Best[i], want.Best[i]));
        }
        Require(got.Closest.has_value() == want.Closest.has_value());
        if (got.Closest) Require(SameCandidate(*got.Closest, *want.Closest));
      }
    }
    const MatchResult result = inventory->Match(inventory->EntryFingerprint(e), anything);
    bool found = false;
    for (const Candidate& c : result.Best) found = found || c.Name == inventory->EntryName(e);
    Require(found);
  }
  (void)inventory->Clones(DefaultPolicy());
  return 0;
}
