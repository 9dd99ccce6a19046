/*
 * Builds the service under key from the given collector and codec, then runs a single generation
 * with a background context.
 */
#include "application/generate/generate.h"

#include <utility>

namespace nodestamp::generation {

Result<std::string> Generate(const Collector& collector, const Codec& codec, bool full_output,
                             std::span<const std::uint8_t> key) {
  auto service = NewService(collector, codec, key);
  // A refused key stops here, and its error is passed on without wrapping.
  if (!service) return std::unexpected(std::move(service.error()));
  return service->Generate(Context::Background(), full_output);
}

}  // namespace nodestamp::generation
