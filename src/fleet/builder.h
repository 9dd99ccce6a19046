// Making an inventory from fingerprints that come one by one from elsewhere than an inventory text
// (the rows of a database table), each with its own line number and a name of any bytes. The
// result answers Match, Clones and the summary exactly as the same entries read from a file with
// those line numbers would.
#pragma once

#include <cstddef>
#include <string_view>

#include "domain/error.h"
#include "fleet/inventory.h"
#include "inspect/inspect.h"

namespace nodestamp {

class Inventory::Builder {
 public:
  // source names the inventory in messages; threads build the index (0 for one per core).
  explicit Builder(std::string_view source, unsigned threads = 0);

  // Adds an entry. Lines go up from 1, each above the one before, and fit in 32 bits; the
  // fingerprint is a decoded one (canonical, types 1 to 8).
  [[nodiscard]] Result<void> Add(std::string_view name, std::size_t line,
                                 const Fingerprint& fingerprint);

  // Builds the index and hands the inventory over; the builder is empty afterwards.
  [[nodiscard]] Result<Inventory> Finish();

 private:
  Inventory inventory_;
};

}  // namespace nodestamp
