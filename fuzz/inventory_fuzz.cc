// Feeds hostile text to the inventory reader as an inventory whose bad lines are skipped. Whatever
// the input, reading must not crash; every line is either an entry, a skipped line or blank, and
// each entry is what reading its line alone gives; matching an entry's own fingerprint, and the
// same with the digests of all its signals but one changed (a query that shares one signal, which
// the policies needing two refuse), gives what comparing it with every entry gives (outcome,
// names, lines, verdicts, reasons, closest entry) under three policies, and under the one that
// asks for nothing the entry's name is among the best; clone finding completes. Lines repeated
// many times make digests that the index treats as widely held, so the seeds hold such an
// inventory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/pairwise_testing.h"
#include "inspect/inspect.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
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
  // Comparing with every entry costs the square of their number: the first entries stand for all.
  for (std::size_t e = 0; e < std::min<std::size_t>(inventory->EntryCount(), 12); ++e) {
    Fingerprint own = inventory->EntryFingerprint(e);
    Fingerprint alone = own;  // the digests of one signal kept, every other one changed
    for (Signal& signal : alone.Signals) {
      if (signal.Type == static_cast<SignalType>(1 + e % 8)) continue;
      for (Digest& digest : signal.Values) digest.bytes[0] ^= 0xFF;
      std::sort(signal.Values.begin(), signal.Values.end());
    }
    for (const Fingerprint* query : {&own, &alone}) {
      for (const Policy& policy : policies) {
        const MatchResult got = inventory->Match(*query, policy);
        const MatchResult want = fleet::testing::PairwiseMatch(*inventory, *query, policy);
        Require(got.Best.size() == want.Best.size() && got.Tied == want.Best.size());
        for (std::size_t i = 0; i < got.Best.size(); ++i) {
          Require(SameCandidate(got.Best[i], want.Best[i]));
        }
        Require(got.Closest.has_value() == want.Closest.has_value());
        if (got.Closest) Require(SameCandidate(*got.Closest, *want.Closest));
      }
    }
    const MatchResult result = inventory->Match(own, anything);
    bool found = false;
    for (const Candidate& c : result.Best) found = found || c.Name == inventory->EntryName(e);
    Require(found);
  }
  (void)inventory->Clones(DefaultPolicy());
  return 0;
}
