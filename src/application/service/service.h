// The fingerprint service: one run's steps meet here. It defines the contracts with the collector
// and the codec, owns the digest engine, and turns identifier texts into digests before anything
// else sees them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "domain/error.h"
#include "domain/fingerprint/protect.h"
#include "domain/fingerprint/types.h"

namespace nodestamp {

// One signal as a collector reports it: normalized identifier texts, not yet digested.
struct RawSignal {
  SignalType Type = 0;
  CollectionState State = 0;
  std::vector<std::string> Values;

  friend bool operator==(const RawSignal&, const RawSignal&) = default;
};

struct Collection {
  ::nodestamp::Platform Platform = 0;
  ::nodestamp::Architecture Architecture = 0;
  std::vector<RawSignal> Signals;

  friend bool operator==(const Collection&, const Collection&) = default;
};

// A cancellation handle handed to collectors. The command line gives a background context, which
// is never cancelled; the Linux collector does not consult it.
class Context {
 public:
  static Context Background() { return Context(); }
  void Cancel() { cancelled_ = true; }
  bool Cancelled() const { return cancelled_; }

 private:
  bool cancelled_ = false;
};

class Collector {
 public:
  virtual ~Collector() = default;
  [[nodiscard]] virtual Result<Collection> Collect(const Context& context) const = 0;
};

class Codec {
 public:
  virtual ~Codec() = default;
  [[nodiscard]] virtual Result<EncodedFingerprint> Encode(const Fingerprint& fingerprint) const = 0;
};

class Service {
 public:
  // Runs collect, build, encode and, with full_output, the JSON report. The text has no line end.
  [[nodiscard]] Result<std::string> Generate(const Context& context, bool full_output) const;

  // Digests every non-empty value of each available signal and canonicalizes the result.
  [[nodiscard]] Result<Fingerprint> build(const Collection& collection) const;

 private:
  friend Result<Service> NewService(const Collector&, const Codec&, std::span<const std::uint8_t>);
  Service(const Collector& collector, const Codec& codec, Protector protector)
      : collector(&collector), codec(&codec), protector(std::move(protector)) {}

  const Collector* collector;  // not owned; outlives the service
  const Codec* codec;          // not owned; outlives the service
  Protector protector;
};

// Builds a service under the given key; a key shorter than 32 bytes is refused.
[[nodiscard]] Result<Service> NewService(const Collector& collector, const Codec& codec,
                                         std::span<const std::uint8_t> key);

}  // namespace nodestamp
