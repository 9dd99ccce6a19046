// The compact codec: a canonical fingerprint becomes its canonical CBOR record, the record's
// SHA-256 and the compact fingerprint text "QX1-LLLL-...".
#pragma once

#include "application/service/service.h"
#include "domain/error.h"
#include "domain/fingerprint/types.h"

namespace nodestamp::codec {

class Codec final : public ::nodestamp::Codec {
 public:
  [[nodiscard]] Result<EncodedFingerprint> Encode(const Fingerprint& fingerprint) const override;
};

Codec NewCodec();

}  // namespace nodestamp::codec
