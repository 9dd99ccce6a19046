// Names of an inventory, each stored once in one character array, with ids in the order they were
// first seen, found again through an open-addressing table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nodestamp::fleet {

class NameTable {
 public:
  // The hash Intern files a name under; a reader may work it out on another thread.
  static std::size_t Hash(std::string_view name);

  // The id of name, adding it when it is new.
  std::uint32_t Intern(std::string_view name) { return Intern(name, Hash(name)); }

  // Intern, for a name whose Hash is known.
  std::uint32_t Intern(std::string_view name, std::size_t hash);

  // The id of name, if it has one.
  std::optional<std::uint32_t> Find(std::string_view name) const;

  std::string_view Get(std::uint32_t id) const {
    return std::string_view(blob_).substr(offsets_[id], offsets_[id + 1] - offsets_[id]);
  }

  std::size_t size() const { return offsets_.size() - 1; }

  // Asks for the slot a name of this hash is looked up in first to be brought into the cache, so
  // that interning names whose hashes are known ahead does not wait for memory at each one.
  void Prefetch(std::size_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(slots_.data() + (hash & (slots_.size() - 1)));
  }

 private:
  void Grow();

  std::string blob_;
  std::vector<std::size_t> offsets_{0};
  // The low 32 bits of each name's hash, by id: enough to place it in any table of up to 2^32
  // slots, and to pass over most other names in a slot's run without comparing them.
  std::vector<std::uint32_t> hashes_;
  std::vector<std::uint32_t> slots_;  // id + 1, or 0 for a free slot
};

}  // namespace nodestamp::fleet
