// An inventory's handle and the views of its entries; reading, the index, the entries by name and
// the queries live in reader.cc, index.cc, by_name.cc, candidates.cc and clones.cc.
#include "fleet/inventory.h"

#include "fleet/by_name.h"
#include "fleet/candidates.h"
#include "fleet/index.h"
#include "inspect/inspect.h"

namespace nodestamp {

std::string_view MatchOutcomeName(MatchOutcome outcome) {
  switch (outcome) {
    case MatchOutcome::Matched:
      return "match";
    case MatchOutcome::NoMatch:
      return "no match";
    case MatchOutcome::Ambiguous:
      return "ambiguous";
  }
  // Reached only for a value outside the three enumerators, such as one cast from a raw integer;
  // it reads as no match.
  return "no match";
}

// Relies on the identifying types lying in one numeric range from SignalProductUUID to
// SignalTPMEndorsementKey; MAC addresses fall inside it and are cut out, so shared addresses never
// link names alone.
bool IdentifiesOneMachine(SignalType type) {
  return type >= SignalProductUUID && type <= SignalTPMEndorsementKey && type != SignalMACAddresses;
}

// An empty Store is allocated up front because every accessor dereferences store_ without checking
// it.
Inventory::Inventory() : store_(std::make_unique<Store>()) {}
// Defaulted here, where Store is complete, since moving into or destroying a unique_ptr<Store>
// needs its full type.
Inventory::Inventory(Inventory&&) noexcept = default;
Inventory& Inventory::operator=(Inventory&&) noexcept = default;
Inventory::~Inventory() = default;

std::size_t Inventory::EntryCount() const { return store_->entries.size(); }
std::size_t Inventory::NameCount() const { return store_->names.size(); }
const std::vector<LineProblem>& Inventory::Skipped() const { return store_->skipped; }

// entry is not checked; it must be below EntryCount().
std::string_view Inventory::EntryName(std::size_t entry) const {
  return store_->names.Get(store_->entries[entry].name);
}

std::size_t Inventory::EntryLine(std::size_t entry) const { return store_->entries[entry].line; }

Fingerprint Inventory::EntryFingerprint(std::size_t entry) const {
  return store_->FingerprintOf(entry);
}

// The first call builds every name's list, under the store's once_flag.
std::span<const std::uint32_t> Inventory::NameEntries(std::size_t name) const {
  return store_->ByName().Of(static_cast<std::uint32_t>(name));
}

MatchResult Inventory::Match(const Fingerprint& query, const Policy& policy,
                             std::size_t list_limit) const {
  return fleet::BestCandidates(*store_, query, policy, list_limit);
}

MatchResult Inventory::MatchWith(const Inventory& cold, const Fingerprint& query,
                                 const Policy& policy, std::size_t list_limit) const {
  return fleet::BestCandidates(*store_, *cold.store_, query, policy, list_limit);
}

}  // namespace nodestamp
