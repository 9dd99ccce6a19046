/*
 * Runs one fingerprint generation. The collector's raw texts are digested by the key's protector
 * into a fingerprint, which is canonicalized, encoded by the codec, and returned either as the
 * compact text or as the JSON report. A failing step stops the run and wraps its error with the
 * step's name.
 */
#include "application/service/service.h"

#include "application/service/report.h"

namespace nodestamp {

Result<Service> NewService(const Collector& collector, const Codec& codec,
                           std::span<const std::uint8_t> key) {
  // Key checks live in NewProtector. Its error, such as the refusal of a 31-byte key, is returned
  // as is.
  auto protector = NewProtector(key);
  if (!protector) return std::unexpected(std::move(protector.error()));
  return Service(collector, codec, std::move(*protector));
}

Result<std::string> Service::Generate(const Context& context, bool full_output) const {
  auto collection = collector->Collect(context);
  if (!collection) {
    return std::unexpected(Error::Wrap("collect host identity", std::move(collection.error())));
  }
  auto fingerprint = build(*collection);
  if (!fingerprint) {
    return std::unexpected(Error::Wrap("build fingerprint", std::move(fingerprint.error())));
  }
  auto encoded = codec->Encode(*fingerprint);
  if (!encoded) {
    return std::unexpected(Error::Wrap("encode fingerprint", std::move(encoded.error())));
  }
  // Compact mode skips the report entirely.
  if (!full_output) return std::move(encoded->Compact);
  auto report = MarshalReport(toJSON(*fingerprint, *encoded));
  if (!report) {
    return std::unexpected(Error::Wrap("marshal output", std::move(report.error())));
  }
  return report;
}

Result<Fingerprint> Service::build(const Collection& collection) const {
  Fingerprint fingerprint{kSchemaVersion, collection.Platform, collection.Architecture, {}};
  fingerprint.Signals.reserve(collection.Signals.size());
  for (const RawSignal& raw : collection.Signals) {
    Signal signal{raw.Type, raw.State, {}};
    // Only available signals keep values. A failed signal's reported values are dropped.
    if (raw.State == StateAvailable) {
      signal.Values.reserve(raw.Values.size());
      for (const std::string& value : raw.Values) {
        // Empty texts are skipped. Type enters the digest, so one text under two types gives
        // different digests.
        if (!value.empty()) signal.Values.push_back(protector.Digest(raw.Type, value));
      }
      // If every text was empty, for example {"", ""}, the signal becomes unavailable.
      if (signal.Values.empty()) signal.State = StateUnavailable;
    }
    fingerprint.Signals.push_back(std::move(signal));
  }
  // As the tests show, the result comes back with signals in type order and repeated digests
  // merged, while a repeated type is refused.
  return Canonicalize(fingerprint);
}

}  // namespace nodestamp
