// Fakes of the service's collaborators that record what they were asked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "application/service/service.h"

namespace nodestamp::testing {

// Returns the one result it was built with, a collection or an error, from every Collect call,
// whatever the context. It counts the calls so a test can check how often the service collected.
class FakeCollector final : public Collector {
 public:
  explicit FakeCollector(Collection collection) : result_(std::move(collection)) {}
  explicit FakeCollector(Error error) : result_(std::unexpected(std::move(error))) {}

  Result<Collection> Collect(const Context&) const override {
    ++calls;
    return result_;
  }

  // Mutable so that the const Collect can count; it starts at zero and rises by one on each call.
  mutable int calls = 0;

 private:
  Result<Collection> result_;
};

class FakeCodec final : public Codec {
 public:
  FakeCodec() = default;
  explicit FakeCodec(Error error) : error_(std::move(error)) {}

  // Records every fingerprint it is asked to encode, even when it then fails with the stored
  // error. Otherwise it returns a fixed compact text and a hash whose byte i holds i.
  Result<EncodedFingerprint> Encode(const Fingerprint& fingerprint) const override {
    encoded.push_back(fingerprint);
    if (error_) return std::unexpected(*error_);
    EncodedFingerprint result;
    result.Compact = "QX1-0004-FAKE";
    for (std::size_t i = 0; i < result.Hash.size(); ++i) {
      result.Hash[i] = static_cast<std::uint8_t>(i);
    }
    return result;
  }

  mutable std::vector<Fingerprint> encoded;

 private:
  std::optional<Error> error_;
};

}  // namespace nodestamp::testing
