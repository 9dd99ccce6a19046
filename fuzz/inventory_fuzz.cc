// Feeds hostile text to the inventory reader as an inventory whose bad lines are skipped. Whatever
// the input, reading must not crash; every line is either an entry, a skipped line or blank, and
// each entry is what reading its line alone gives; every entry's own fingerprint finds its name
// among the best candidates under a policy that asks for nothing (no other entry can have more
// signals the same, or fewer changed, than the entry itself); clone finding completes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "inspect/inspect.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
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
  for (std::size_t e = 0; e < inventory->EntryCount(); ++e) {
    const MatchResult result = inventory->Match(inventory->EntryFingerprint(e), anything);
    bool found = false;
    for (const Candidate& c : result.Best) found = found || c.Name == inventory->EntryName(e);
    Require(found);
  }
  (void)inventory->Clones(DefaultPolicy());
  return 0;
}
