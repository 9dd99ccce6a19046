// One generation: the service built under a key, run once. Shared by the nodestamp program's entry
// and the C library, so both produce the same line from the same code.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "application/service/service.h"
#include "domain/error.h"

namespace nodestamp::generation {

// Builds the service under key and generates one fingerprint text, without its line end.
[[nodiscard]] Result<std::string> Generate(const Collector& collector, const Codec& codec,
                                           bool full_output, std::span<const std::uint8_t> key);

// Generate with this machine's collector and the compact codec: the line the nodestamp program
// prints when it is built with key.
[[nodiscard]] Result<std::string> GenerateOnThisMachine(bool full_output,
                                                        std::span<const std::uint8_t> key);

}  // namespace nodestamp::generation
