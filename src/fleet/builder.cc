/*
 * Fills an inventory's store one entry at a time and then builds its index. Add checks the line
 * number and the digest count before it appends anything. Each entry records its digests as a run
 * in the store's flat digest vector, starting at entry.first. Finish must come last; it moves the
 * inventory out of the builder.
 */
#include "fleet/builder.h"

#include <limits>
#include <string>

#include "fleet/index.h"
#include "fleet/inventory.h"

namespace nodestamp {

Inventory::Builder::Builder(std::string_view source, unsigned threads) {
  inventory_.store_->source = std::string(source);
  inventory_.store_->options.Threads = threads;
}

Result<void> Inventory::Builder::Add(std::string_view name, std::size_t line,
                                     const Fingerprint& fingerprint) {
  Store& store = *inventory_.store_;
  // Lines are stored as uint32_t, so 0 and anything above 4294967295 are refused before the cast.
  if (line == 0 || line > std::numeric_limits<std::uint32_t>::max()) {
    return Fail("line " + std::to_string(line) + " is not from 1 to 4294967295");
  }
  if (line <= store.lines) {
    return Fail("line " + std::to_string(line) + " does not follow line " +
                std::to_string(store.lines));
  }
  fleet::Entry entry;
  entry.line = static_cast<std::uint32_t>(line);
  // The entry's digests start at the store's current end, because they are appended right after
  // it, in signal order.
  entry.first = static_cast<std::uint32_t>(store.digests.size());
  entry.version = fingerprint.Version;
  entry.platform = fingerprint.Platform;
  entry.architecture = fingerprint.Architecture;
  std::size_t digests = 0;
  for (const Signal& signal : fingerprint.Signals) digests += signal.Values.size();
  // The whole fingerprint's digest count is checked before any digest is pushed, so a too-large
  // entry leaves the digest vector unchanged.
  if (store.digests.size() + digests > std::numeric_limits<std::uint32_t>::max()) {
    return Fail("too many digests for one inventory");
  }
  for (const Signal& signal : fingerprint.Signals) {
    if (signal.Type < 1 || signal.Type > fleet::kTypes) {
      return Fail("line " + std::to_string(line) + ": unknown signal type");
    }
    const std::size_t t = signal.Type - 1u;
    // Bit t marks type t+1 as present, e.g. type 3 sets bit 2 (value 4).
    entry.present |= static_cast<std::uint8_t>(1u << t);
    entry.state[t] = signal.State;
    entry.count[t] = static_cast<std::uint8_t>(signal.Values.size());
    for (const Digest& digest : signal.Values) store.digests.push_back(digest);
  }
  entry.name = store.names.Intern(name);
  store.entries.push_back(entry);
  // lines moves only after a successful add, and it is the bound the next Add is checked against.
  store.lines = line;
  return {};
}

Result<Inventory> Inventory::Builder::Finish() {
  Store& store = *inventory_.store_;
  // An index failure is reported with the source name in front, e.g. "table: ...".
  if (auto built = store.BuildIndex(); !built) {
    return Fail(store.source + ": " + built.error().message());
  }
  return std::move(inventory_);
}

}  // namespace nodestamp
