// CRC-32C (Castagnoli) as iSCSI uses it: reflected polynomial 0x82F63B78, initial value all ones,
// result complemented.
#pragma once

#include <cstdint>
#include <span>

namespace nodestamp::codec {

// Continues a CRC-32C over data: Crc32cExtend(Crc32cExtend(0, a), b) equals Crc32c of a then b.
std::uint32_t Crc32cExtend(std::uint32_t crc, std::span<const std::uint8_t> data);

// The CRC-32C of data.
inline std::uint32_t Crc32c(std::span<const std::uint8_t> data) { return Crc32cExtend(0, data); }

}  // namespace nodestamp::codec
