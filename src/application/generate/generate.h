// One generation: the service built under a key, run once, with the collector and the codec it is
// given. The nodestamp program and the C library reach it through composition/this_machine.h, which
// wires this machine's collector and codec into it.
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

}  // namespace nodestamp::generation
