// This machine's generation: the Linux collector and the compact codec wired into the service. The
// one place that wiring is written; the nodestamp program and the C library both generate through
// it, so both produce the same line.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "domain/error.h"
#include "infrastructure/codec/codec.h"
#include "infrastructure/collectors/linux/platform_collector.h"

namespace nodestamp::composition {

// The collector and the codec of a generation on this machine.
struct ThisMachine {
  const codec::Codec compact_codec = codec::NewCodec();
  const linuxhost::platformCollector collector;
};

// Generates this machine's fingerprint text under key, without its line end: the line the
// nodestamp program prints when it is built with key.
[[nodiscard]] Result<std::string> GenerateOnThisMachine(bool full_output,
                                                        std::span<const std::uint8_t> key);

}  // namespace nodestamp::composition
