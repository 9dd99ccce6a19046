// The Zstandard frame inside a compact text's payload, and the bound on the record it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "domain/error.h"

namespace nodestamp::inspect {

// The largest canonical CBOR record: eight signals of 32 digests each.
inline constexpr std::size_t kMaxRecordSize = 4401;

// Checks that frame is one Zstandard frame and nothing else (no skippable frame, no second frame,
// no trailing bytes) and decompresses it into record; returns the record's size. Memory never
// depends on what the frame announces: a frame that announces or produces more than
// kMaxRecordSize bytes is refused without reserving anything for it.
[[nodiscard]] Result<std::size_t> DecompressFrame(std::span<const std::uint8_t> frame,
                                                  std::span<std::uint8_t, kMaxRecordSize> record);

}  // namespace nodestamp::inspect
