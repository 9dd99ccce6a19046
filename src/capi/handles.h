// The handles of the C interface and the helpers every exported function uses: the errors it
// hands out, the guard that turns exceptions into errors, and the frozen view of a policy. Shared
// by the units of libnodestamp, never installed.
#pragma once

#include <nodestamp/nodestamp.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "fleet/inventory.h"
#include "inspect/inspect.h"

struct nodestamp_error {
  std::string message;
  bool preallocated = false;  // the out-of-memory error, never freed
};

struct nodestamp_fingerprint {
  std::string text;
  nodestamp::DecodedFingerprint decoded;
};

// A policy made by nodestamp_policy_make never changes. One made by nodestamp_policy_new may be
// set until its first use; the first use freezes it for good, under the mutex, so that a setter
// racing with a use either lands before it or is refused.
struct nodestamp_policy {
  nodestamp::Policy policy;
  mutable std::mutex mutex;
  mutable std::atomic<bool> frozen{false};
};

struct nodestamp_comparison {
  nodestamp::Comparison comparison;
  nodestamp::Decision decision;
};

namespace nodestamp::capi {

// Sets *error, when error is not NULL, to an error with message; returns -1.
int Fail(nodestamp_error** error, std::string_view message);

// Runs body, which returns 0 or calls Fail; any exception becomes an error.
template <typename Body>
int Guard(nodestamp_error** error, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(error, "out of memory");
  } catch (const std::exception& e) {
    return Fail(error, std::string("internal error: ") + e.what());
  } catch (...) {
    return Fail(error, "internal error");
  }
}

// The policy a comparison uses: the default for NULL, else the handle's, frozen from now on.
const Policy& UsePolicy(const nodestamp_policy* policy);

// A comparison handle of a candidate's comparison and decision.
nodestamp_comparison MakeComparison(const Candidate& candidate);

}  // namespace nodestamp::capi
