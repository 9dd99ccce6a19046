// Encode of a full eight-signal fingerprint, its strict decode (one thread; with its hash, and as
// an inventory reader decodes a line), the JSON report of it, and the two checksum and text steps
// on the largest payload the compact text admits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "application/service/report.h"
#include "infrastructure/codec/base32hex.h"
#include "infrastructure/codec/codec.h"
#include "infrastructure/codec/crc32c.h"
#include "inspect/decode.h"
#include "inspect/inspect.h"

namespace nodestamp::codec {
namespace {

// Deterministic random-looking digests in ascending order, as Canonicalize leaves them.
std::vector<Digest> Digests(std::size_t count, std::uint64_t seed) {
  std::vector<Digest> out(count);
  for (Digest& d : out) {
    for (auto& byte : d.bytes) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<std::uint8_t>(seed >> 56);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// All eight signals available: two disks, three hardware addresses, one digest for each other.
Fingerprint Realistic() {
  Fingerprint fp{1, PlatformLinux, ArchitectureX8664, {}};
  for (SignalType type = 1; type <= 8; ++type) {
    const std::size_t count = type == SignalSystemDisk ? 2 : type == SignalMACAddresses ? 3 : 1;
    fp.Signals.push_back({type, StateAvailable, Digests(count, type)});
  }
  return fp;
}

void BM_Encode(benchmark::State& state) {
  const Codec codec = NewCodec();
  const Fingerprint fp = Realistic();
  for (auto _ : state) {
    auto encoded = codec.Encode(fp);
    benchmark::DoNotOptimize(encoded);
  }
}
BENCHMARK(BM_Encode);

// Decodes per second on one thread are the inverse of this time.
void BM_Decode(benchmark::State& state) {
  const auto encoded = NewCodec().Encode(Realistic());
  for (auto _ : state) {
    auto decoded = Decode(encoded->Compact);
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_Decode);

// The decode an inventory reader makes of each line: no hash, into one fingerprint used again.
void BM_DecodeForInventory(benchmark::State& state) {
  const auto encoded = NewCodec().Encode(Realistic());
  Fingerprint fp;
  for (auto _ : state) {
    auto decoded = inspect::decodeFingerprintInto(encoded->Compact, fp, nullptr);
    benchmark::DoNotOptimize(decoded);
    benchmark::DoNotOptimize(fp);
  }
}
BENCHMARK(BM_DecodeForInventory);

void BM_Report(benchmark::State& state) {
  const Fingerprint fp = Realistic();
  const EncodedFingerprint encoded = *NewCodec().Encode(fp);
  for (auto _ : state) {
    auto report = MarshalReport(toJSON(fp, encoded));
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_Report);

void BM_Crc32c(benchmark::State& state) {
  const std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0xA5);
  for (auto _ : state) benchmark::DoNotOptimize(Crc32c(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32c)->Arg(128)->Arg(2560);

void BM_Base32HexEncode(benchmark::State& state) {
  const std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0xA5);
  for (auto _ : state) benchmark::DoNotOptimize(Base32HexEncode(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base32HexEncode)->Arg(128)->Arg(2560);

}  // namespace
}  // namespace nodestamp::codec

BENCHMARK_MAIN();
