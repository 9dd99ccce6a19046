#include "infrastructure/codec/codec.h"

namespace nodestamp::codec {

Result<EncodedFingerprint> Codec::Encode(const Fingerprint&) const {
  return Fail("compact encoding is not built yet");
}

Codec NewCodec() { return Codec(); }

}  // namespace nodestamp::codec
