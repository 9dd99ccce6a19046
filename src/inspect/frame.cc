// Each thread keeps one decompression context, since making one costs more than decoding a
// fingerprint with it.
#include "inspect/frame.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <memory>
#include <string>

namespace nodestamp::inspect {
namespace {

using std::to_string;

std::uint32_t LittleEndian32(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool IsFrame(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && LittleEndian32(bytes) == ZSTD_MAGICNUMBER;
}

bool IsSkippableFrame(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 &&
         (LittleEndian32(bytes) & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START;
}

Result<std::span<const std::uint8_t>> OneFrame(std::span<const std::uint8_t> frame) {
  if (IsSkippableFrame(frame)) return Fail("skippable frame refused");
  if (!IsFrame(frame)) return Fail("payload is not a Zstandard frame");
  const std::size_t size = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
  if (ZSTD_isError(size)) {
    return Fail(std::string("invalid Zstandard frame: ") + ZSTD_getErrorName(size));
  }
  const auto rest = frame.subspan(size);
  if (IsSkippableFrame(rest)) return Fail("skippable frame after the Zstandard frame");
  if (IsFrame(rest)) return Fail("second Zstandard frame after the first");
  if (!rest.empty()) {
    return Fail("trailing bytes after the Zstandard frame: " + to_string(rest.size()));
  }
  return frame;
}

struct DCtxFree {
  void operator()(ZSTD_DCtx* dctx) const { ZSTD_freeDCtx(dctx); }
};

// Decompresses the frame into record, which holds kMaxRecordSize bytes; returns the record's size.
Result<std::size_t> Decompress(std::span<const std::uint8_t> frame,
                               std::span<std::uint8_t, kMaxRecordSize> record) {
  const std::string too_large = "decompressed record too large: ";
  const unsigned long long content = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (content == ZSTD_CONTENTSIZE_ERROR) return Fail("invalid Zstandard frame header");
  if (content != ZSTD_CONTENTSIZE_UNKNOWN && content > kMaxRecordSize) {
    return Fail(too_large + to_string(content) + " bytes, at most " + to_string(kMaxRecordSize));
  }
  // Making a context costs more than decoding a fingerprint with it, and an inventory decodes a
  // million; each thread keeps one, and every call starts it afresh. A context that could not be
  // made is tried again on the next call, so one failed allocation fails one decode only.
  thread_local std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx;
  if (!dctx) dctx.reset(ZSTD_createDCtx());
  if (!dctx) return Fail("cannot allocate decompression context");
  ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_and_parameters);
  // One call into a buffer of the bound: the decompressor writes straight into it, whatever
  // window the frame header announces, and stops with dstSize_tooSmall at the bound.
  const std::size_t size =
      ZSTD_decompressDCtx(dctx.get(), record.data(), record.size(), frame.data(), frame.size());
  if (ZSTD_isError(size)) {
    if (ZSTD_getErrorCode(size) == ZSTD_error_dstSize_tooSmall) {
      return Fail(too_large + "more than " + to_string(kMaxRecordSize) + " bytes");
    }
    return Fail(std::string("invalid Zstandard frame: ") + ZSTD_getErrorName(size));
  }
  return size;
}

}  // namespace

Result<std::size_t> DecompressFrame(std::span<const std::uint8_t> frame,
                                    std::span<std::uint8_t, kMaxRecordSize> record) {
  auto one = OneFrame(frame);
  if (!one) return std::unexpected(std::move(one.error()));
  return Decompress(*one, record);
}

}  // namespace nodestamp::inspect
