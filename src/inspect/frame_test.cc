#include "inspect/frame.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/codec/codec.h"
#include "inspect/decode_testing.h"

// The test binary interposes the call that makes a decompression context, to make it fail on
// demand; by default it passes through.
namespace {
std::atomic<int> g_dctx_failures{0};
}  // namespace

extern "C" ZSTD_DCtx* ZSTD_createDCtx(void) {
  if (g_dctx_failures.load() > 0) {
    g_dctx_failures.fetch_sub(1);
    return nullptr;
  }
  static const auto real = reinterpret_cast<ZSTD_DCtx* (*)()>(dlsym(RTLD_NEXT, "ZSTD_createDCtx"));
  return real();
}

namespace nodestamp::inspect {
namespace {

using namespace nodestamp::inspect::testing;

Result<Bytes> Decompressed(const Bytes& frame) {
  std::array<std::uint8_t, kMaxRecordSize> record;
  auto size = DecompressFrame(frame, record);
  if (!size) return std::unexpected(std::move(size.error()));
  return Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(*size));
}

TEST(FrameTest, RecoversFromAContextThatCouldNotBeMade) {
  const Bytes record = codec::cborWriter{}.Marshal(codec::toCBOR(WorkedExample()));
  const Bytes frame = Compress(record);
  // A thread of its own, whose first decode is the one that must make the context.
  std::thread([&] {
    g_dctx_failures = 1;
    const auto failed = Decompressed(frame);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "cannot allocate decompression context");
    const auto decoded = Decompressed(frame);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(*decoded, record);
  }).join();
}

// Frames the encoder does not write but any conforming compressor may: no content size in the
// header, at the bound of 4,401 bytes too.
TEST(FrameTest, AcceptsFramesWithoutContentSize) {
  for (const Fingerprint& fp : {WorkedExample(), LargestCompressible()}) {
    const Bytes record = codec::cborWriter{}.Marshal(codec::toCBOR(fp));
    const Bytes frame = Compress(record, false);
    ASSERT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);
    const auto decoded = Decompressed(frame);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(*decoded, record);
  }
  EXPECT_EQ(codec::cborWriter{}.Marshal(codec::toCBOR(LargestCompressible())).size(),
            kMaxRecordSize);
}

TEST(FrameTest, RefusesAnythingButOneBoundedFrame) {
  const Bytes record = codec::cborWriter{}.Marshal(codec::toCBOR(WorkedExample()));
  const Bytes frame = Compress(record);
  const auto joined = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A skippable frame: magic 0x184D2A5n, a 4-byte little-endian size, that many bytes.
  const Bytes skippable = {0x53, 0x2A, 0x4D, 0x18, 0x02, 0x00, 0x00, 0x00, 0xAB, 0xCD};
  const Bytes truncated(frame.begin(), frame.end() - 1);
  const Bytes oversize(kMaxRecordSize + 1, 0x80);

  ExpectRefusals(
      std::vector<Refusal<Bytes>>{
          {"trailing bytes", joined(frame, {1, 2, 3}),
           "trailing bytes after the Zstandard frame: 3"},
          {"two frames", joined(frame, frame), "second Zstandard frame after the first"},
          {"skippable frame first", joined(skippable, frame), "skippable frame refused"},
          {"skippable frame after", joined(frame, skippable),
           "skippable frame after the Zstandard frame"},
          {"not a frame", record, "payload is not a Zstandard frame"},
          {"empty frame", Bytes{}, "payload is not a Zstandard frame"},
          {"truncated frame", truncated,
           std::string("invalid Zstandard frame: ") +
               ZSTD_getErrorString(ZSTD_error_srcSize_wrong)},
          {"announced beyond the bound", Compress(oversize),
           "decompressed record too large: 4402 bytes, at most 4401"},
          {"decompresses beyond the bound", Compress(oversize, false),
           "decompressed record too large: more than 4401 bytes"},
      },
      Decompressed);
}

}  // namespace
}  // namespace nodestamp::inspect
