// What every C function of the extension's C++ half does alike: turning whatever its work throws
// into a kind and a message, and reading the policy the server passes.
#pragma once

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "domain/error.h"
#include "domain/fingerprint/types.h"
#include "inspect/inspect.h"
#include "postgresql/bridge.h"

namespace nodestamp::postgresql {

// Writes the message, cut to the buffer, and returns kind.
inline int Say(ns_error* error, int kind, std::string_view message) {
  const std::size_t n = std::min(message.size(), sizeof error->message - 1);
  std::memcpy(error->message, message.data(), n);
  error->message[n] = '\0';
  return kind;
}

// Runs work, which returns a kind, and turns anything it throws into one.
template <typename Work>
int Guard(ns_error* error, Work&& work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return Say(error, NS_OUT_OF_MEMORY, "out of memory");
  } catch (const std::exception& e) {
    return Say(error, NS_INTERNAL, e.what());
  } catch (...) {
    return Say(error, NS_INTERNAL, "unexpected failure");
  }
}

// The policy the server passes, whose signal types may come from another server.
inline Result<Policy> PolicyOf(const ns_policy& policy) {
  if (policy.min_same < 0 || policy.min_same > static_cast<int>(kMaxSignalType)) {
    return Fail("min_same must be from 0 to 8, not " + std::to_string(policy.min_same));
  }
  Policy out;
  out.MinSame = static_cast<std::size_t>(policy.min_same);
  out.NeverChanged.clear();
  for (int i = 0; i < policy.never_count; ++i) {
    const int type = policy.never_changed[i];
    if (type < 1 || type > static_cast<int>(kMaxSignalType)) {
      return Fail("never_change: unknown signal type " + std::to_string(type));
    }
    out.NeverChanged.push_back(static_cast<SignalType>(type));
  }
  return out;
}

}  // namespace nodestamp::postgresql
