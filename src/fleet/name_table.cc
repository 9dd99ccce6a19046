/*
 * Interns names as ids using open addressing with linear probing over a power-of-two slot array,
 * kept at most half full so every probe run reaches a free slot. Intern and Find probe the same
 * way from the low hash bits. Grow rebuilds the slots from the stored low hashes, so no name is
 * hashed again.
 */
#include "fleet/name_table.h"

#include <algorithm>
#include <functional>

namespace nodestamp::fleet {

std::size_t NameTable::Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

std::uint32_t NameTable::Intern(std::string_view name, std::size_t hash) {
  // Growing before the insert keeps a free slot, so the probe loop ends; the first name makes an
  // empty table grow to 64 slots.
  if ((size() + 1) * 2 > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  const auto low = static_cast<std::uint32_t>(hash);
  for (std::size_t slot = low & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0) {
      const auto id = static_cast<std::uint32_t>(size());
      blob_.append(name);
      offsets_.push_back(blob_.size());
      hashes_.push_back(low);
      slots_[slot] = id + 1;
      return id;
    }
    const std::uint32_t id = slots_[slot] - 1;
    if (hashes_[id] == low && Get(id) == name) return id;
  }
}

std::optional<std::uint32_t> NameTable::Find(std::string_view name) const {
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  const auto low = static_cast<std::uint32_t>(Hash(name));
  for (std::size_t slot = low & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const std::uint32_t id = slots_[slot] - 1;
    if (hashes_[id] == low && Get(id) == name) return id;
  }
  return std::nullopt;
}

void NameTable::Grow() {
  std::vector<std::uint32_t> slots(std::max<std::size_t>(64, slots_.size() * 2), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::uint32_t id = 0; id < size(); ++id) {
    std::size_t slot = hashes_[id] & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = id + 1;
  }
  slots_ = std::move(slots);
}

}  // namespace nodestamp::fleet
