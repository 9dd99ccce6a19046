// For the tests of the C interface: owning pointers of its handles, and the error of a call as
// text.
#pragma once

#include <nodestamp/nodestamp.h>

#include <memory>
#include <string>

namespace nodestamp::capi::testing {

struct ErrorFree {
  void operator()(nodestamp_error* e) const { nodestamp_error_free(e); }
};
struct FingerprintFree {
  void operator()(nodestamp_fingerprint* f) const { nodestamp_fingerprint_free(f); }
};
struct PolicyFree {
  void operator()(nodestamp_policy* p) const { nodestamp_policy_free(p); }
};
struct ComparisonFree {
  void operator()(nodestamp_comparison* c) const { nodestamp_comparison_free(c); }
};
struct InventoryFree {
  void operator()(nodestamp_inventory* i) const { nodestamp_inventory_free(i); }
};
struct MatchFree {
  void operator()(nodestamp_match* m) const { nodestamp_match_free(m); }
};
struct ClonesFree {
  void operator()(nodestamp_clones* c) const { nodestamp_clones_free(c); }
};
using ErrorPtr = std::unique_ptr<nodestamp_error, ErrorFree>;
using FingerprintPtr = std::unique_ptr<nodestamp_fingerprint, FingerprintFree>;
using PolicyPtr = std::unique_ptr<nodestamp_policy, PolicyFree>;
using ComparisonPtr = std::unique_ptr<nodestamp_comparison, ComparisonFree>;
using InventoryPtr = std::unique_ptr<nodestamp_inventory, InventoryFree>;
using MatchPtr = std::unique_ptr<nodestamp_match, MatchFree>;
using ClonesPtr = std::unique_ptr<nodestamp_clones, ClonesFree>;

// The message of an error the caller got, freeing it; empty for none.
inline std::string TakeMessage(nodestamp_error* error) {
  const ErrorPtr owned(error);
  return owned ? nodestamp_error_message(owned.get()) : "";
}

}  // namespace nodestamp::capi::testing
