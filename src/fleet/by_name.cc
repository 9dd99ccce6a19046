#include "fleet/by_name.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace nodestamp {
namespace fleet {

EntriesByName::EntriesByName(const Inventory::Store& store)
    : offsets_(store.names.size() + 1, 0), entries_(store.entries.size()) {
  // Counted at each name's own place, then turned into where its entries start; filling moves
  // each start to the name's end, which is the next name's start, and one shift puts all back.
  for (const Entry& e : store.entries) ++offsets_[e.name];
  std::uint32_t start = 0;
  for (std::uint32_t& offset : offsets_) start += std::exchange(offset, start);
  for (std::uint32_t e = 0; e < store.entries.size(); ++e) {
    entries_[offsets_[store.entries[e].name]++] = e;
  }
  std::shift_right(offsets_.begin(), offsets_.end(), 1);
  offsets_.front() = 0;
}

}  // namespace fleet

const fleet::EntriesByName& Inventory::Store::ByName() const {
  std::call_once(by_name_once, [this] { by_name = std::make_unique<fleet::EntriesByName>(*this); });
  return *by_name;
}

}  // namespace nodestamp
