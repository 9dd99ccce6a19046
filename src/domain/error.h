// Error values shared by every unit: a message, optionally wrapping the error that caused it. The
// Error record and Result are part of the public API (nodestamp/error.h).
#pragma once

#include <nodestamp/error.h>

#include <expected>
#include <string>
#include <utility>

namespace nodestamp {

// Shorthand for returning an error from a function that yields a Result.
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace nodestamp
