// The entries of each name of an inventory, in line order: one list for every walk by name (the
// summary's counts, the clone search), made once, on first use, and kept with the inventory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fleet/index.h"

namespace nodestamp::fleet {

class EntriesByName {
 public:
  // Sorts the store's entries by name in two passes, keeping line order within each name.
  explicit EntriesByName(const Inventory::Store& store);

  // The entries of a name, by its id in the store's name table; never empty.
  std::span<const std::uint32_t> Of(std::uint32_t name) const {
    return {entries_.data() + offsets_[name], offsets_[name + 1] - offsets_[name]};
  }

 private:
  std::vector<std::uint32_t> offsets_;  // by name, into entries_; one more than there are names
  std::vector<std::uint32_t> entries_;
};

}  // namespace nodestamp::fleet
