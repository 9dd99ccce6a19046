// The bounds of the compact text, shared by its encoder and its decoders.
#pragma once

#include <cstddef>

namespace nodestamp::codec {

// The longest encoded payload a compact text may carry, in base32 characters (2,560 bytes).
inline constexpr std::size_t kMaxEncodedPayload = 4096;

}  // namespace nodestamp::codec
