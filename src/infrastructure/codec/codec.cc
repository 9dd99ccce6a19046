// Encode runs validate, CBOR, SHA-256, Zstandard, CRC-32C, base32hex and grouping in that order.
// The hash covers the CBOR record only, so it does not depend on the compressor; the compact text
// does. Nothing is kept between calls: each one makes its own compressor and buffers.
#include "infrastructure/codec/codec.h"

#include <sodium/crypto_hash_sha256.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "domain/fingerprint/unicode/unicode.h"
#include "infrastructure/codec/base32hex.h"
#include "infrastructure/codec/crc32c.h"

namespace nodestamp::codec {
namespace {

struct CCtxFree {
  void operator()(ZSTD_CCtx* cctx) const { ZSTD_freeCCtx(cctx); }
};
using CCtxPtr = std::unique_ptr<ZSTD_CCtx, CCtxFree>;

Error ZstdError(std::size_t code) { return Error(ZSTD_getErrorName(code)); }

// A compressor at the library's default level with the content checksum off; nothing else is set,
// so no dictionary is used.
Result<CCtxPtr> NewCompressor() {
  CCtxPtr cctx(ZSTD_createCCtx());
  if (!cctx) return std::unexpected(Error("cannot allocate compression context"));
  std::size_t rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, ZSTD_CLEVEL_DEFAULT);
  if (ZSTD_isError(rc)) return std::unexpected(ZstdError(rc));
  rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 0);
  if (ZSTD_isError(rc)) return std::unexpected(ZstdError(rc));
  return cctx;
}

}  // namespace

Codec NewCodec() { return Codec(); }

cborRoot toCBOR(const Fingerprint& fingerprint) {
  cborRoot root{fingerprint.Version, fingerprint.Platform, fingerprint.Architecture, {}};
  root.Signals.reserve(fingerprint.Signals.size());
  for (const Signal& signal : fingerprint.Signals) {
    cborSignal image{signal.Type, signal.State, {}};
    image.Values.reserve(signal.Values.size());
    for (const Digest& digest : signal.Values) image.Values.push_back(digest.bytes);
    root.Signals.push_back(std::move(image));
  }
  return root;
}

std::string group(std::string_view text, std::size_t size) {
  if (text.empty()) return {};
  if (size == 0) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / size);
  // ASCII text, such as every base32 payload, is one character per byte: copy whole groups.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    for (std::size_t offset = 0; offset < text.size(); offset += size) {
      if (offset > 0) out.push_back('-');
      out.append(text.substr(offset, size));
    }
    return out;
  }
  for (std::size_t offset = 0; offset < text.size();) {
    if (offset > 0 && offset % size == 0) out.push_back('-');
    const unicode::Decoded character = unicode::DecodeUtf8(text, offset);
    if (character.valid) {
      out.append(text.substr(offset, character.length));
    } else {
      unicode::AppendUtf8(out, unicode::kReplacementCharacter);
    }
    offset += character.length;
  }
  return out;
}

Result<std::string> formatCompact(std::string_view encoded) {
  if (encoded.size() > kMaxEncodedPayload) {
    return Fail("encoded payload too large: " + std::to_string(encoded.size()));
  }
  char head[16];
  std::snprintf(head, sizeof head, "QX1-%04X-", static_cast<unsigned>(encoded.size()));
  std::string text(head);
  text.append(group(encoded, 4));
  return text;
}

Result<std::string> compactText(std::span<const std::uint8_t> frame) {
  std::vector<std::uint8_t> payload;
  payload.reserve(frame.size() + 4);
  payload.assign(frame.begin(), frame.end());
  const std::uint32_t crc = Crc32c(frame);
  for (int shift = 24; shift >= 0; shift -= 8) {
    payload.push_back(static_cast<std::uint8_t>(crc >> shift));
  }
  return formatCompact(Base32HexEncode(payload));
}

Result<EncodedFingerprint> Codec::Encode(const Fingerprint& fingerprint) const {
  if (auto valid = Validate(fingerprint); !valid) return std::unexpected(std::move(valid.error()));

  const std::vector<std::uint8_t> record = cbor.Marshal(toCBOR(fingerprint));

  EncodedFingerprint encoded;
  crypto_hash_sha256(encoded.Hash.data(), record.data(), record.size());

  auto cctx = NewCompressor();
  if (!cctx) return std::unexpected(Error::Wrap("create zstd encoder", std::move(cctx.error())));
  std::vector<std::uint8_t> frame(ZSTD_compressBound(record.size()));
  const std::size_t written =
      ZSTD_compress2(cctx->get(), frame.data(), frame.size(), record.data(), record.size());
  cctx->reset();
  // With a destination of ZSTD_compressBound bytes only a failed workspace allocation can end here;
  // a frame must never be cut short silently.
  if (ZSTD_isError(written)) {
    return std::unexpected(Error::Wrap("compress CBOR record", ZstdError(written)));
  }
  frame.resize(written);

  auto text = compactText(frame);
  if (!text) return std::unexpected(std::move(text.error()));
  encoded.Compact = std::move(*text);
  return encoded;
}

}  // namespace nodestamp::codec
