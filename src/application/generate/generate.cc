#include "application/generate/generate.h"

#include <utility>

#include "infrastructure/codec/codec.h"
#include "infrastructure/collectors/linux/platform_collector.h"

namespace nodestamp::generation {

Result<std::string> Generate(const Collector& collector, const Codec& codec, bool full_output,
                             std::span<const std::uint8_t> key) {
  auto service = NewService(collector, codec, key);
  if (!service) return std::unexpected(std::move(service.error()));
  return service->Generate(Context::Background(), full_output);
}

Result<std::string> GenerateOnThisMachine(bool full_output, std::span<const std::uint8_t> key) {
  const codec::Codec codec = codec::NewCodec();
  const linuxhost::platformCollector collector;
  return Generate(collector, codec, full_output, key);
}

}  // namespace nodestamp::generation
