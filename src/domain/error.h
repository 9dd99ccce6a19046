// Error values shared by every unit: a message, optionally wrapping the error that caused it.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace nodestamp {

// An error is a message text, and optionally the inner error it wraps. A wrapping error's message
// is "context: inner message"; the inner error stays reachable through cause().
class [[nodiscard]] Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // Returns the error "context: inner.message()" that keeps inner as its cause.
  static Error Wrap(std::string_view context, Error inner) {
    std::string message;
    message.reserve(context.size() + 2 + inner.message_.size());
    message.append(context).append(": ").append(inner.message_);
    Error outer(std::move(message));
    outer.cause_ = std::make_shared<const Error>(std::move(inner));
    return outer;
  }

  const std::string& message() const { return message_; }

  // The wrapped inner error, or nullptr when this error wraps nothing.
  const Error* cause() const { return cause_.get(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// A value or the error that prevented it.
template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function that yields a Result.
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace nodestamp
