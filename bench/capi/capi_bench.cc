// The C library in-process: nodestamp_generate on this machine (collection, digests, encoding,
// and the JSON report) with no process start-up, and nodestamp_decode of a full fingerprint and of
// this machine's. "capi_bench --once" makes one call of each and exits, for counting instructions
// with callgrind (bench/capi/measure.sh).
#include <benchmark/benchmark.h>
#include <nodestamp/nodestamp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "infrastructure/codec/codec.h"

namespace {

const std::vector<unsigned char> kKey(32, 0x42);

// A full fingerprint: all eight signals available, two disks, three hardware addresses and one
// digest for each other signal, every digest random-looking.
std::string Full() {
  nodestamp::Fingerprint fp{1, nodestamp::PlatformLinux, nodestamp::ArchitectureX8664, {}};
  std::uint64_t seed = 1;
  for (nodestamp::SignalType type = 1; type <= 8; ++type) {
    nodestamp::Signal signal{type, nodestamp::StateAvailable, {}};
    const int count = type == nodestamp::SignalSystemDisk     ? 2
                      : type == nodestamp::SignalMACAddresses ? 3
                                                              : 1;
    for (int i = 0; i < count; ++i) {
      nodestamp::Digest d;
      for (auto& byte : d.bytes) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        byte = static_cast<std::uint8_t>(seed >> 56);
      }
      signal.Values.push_back(d);
    }
    std::sort(signal.Values.begin(), signal.Values.end());
    fp.Signals.push_back(signal);
  }
  return nodestamp::codec::NewCodec().Encode(fp).value().Compact;
}

std::string Generated() {
  char* text = nullptr;
  if (nodestamp_generate(kKey.data(), kKey.size(), 0, &text, nullptr) != 0) std::abort();
  std::string copy = text;
  nodestamp_free(text);
  return copy;
}

void Generate(benchmark::State& state, unsigned flags) {
  for (auto _ : state) {
    char* text = nullptr;
    if (nodestamp_generate(kKey.data(), kKey.size(), flags, &text, nullptr) != 0) {
      state.SkipWithError("nodestamp_generate failed");
      break;
    }
    benchmark::DoNotOptimize(text);
    nodestamp_free(text);
  }
}
BENCHMARK_CAPTURE(Generate, compact, 0u);
BENCHMARK_CAPTURE(Generate, full_json, NODESTAMP_FULL_JSON_OUTPUT);

void Decode(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    nodestamp_fingerprint* fp = nullptr;
    if (nodestamp_decode(text.data(), text.size(), &fp, nullptr) != 0) {
      state.SkipWithError("nodestamp_decode failed");
      break;
    }
    benchmark::DoNotOptimize(fp);
    nodestamp_fingerprint_free(fp);
  }
  state.SetLabel(std::to_string(text.size()) + " characters");
}
BENCHMARK_CAPTURE(Decode, full, Full());
BENCHMARK_CAPTURE(Decode, this_machine, Generated());

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--once") == 0) {
    const std::string full = Full();
    char* text = nullptr;
    if (nodestamp_generate(kKey.data(), kKey.size(), 0, &text, nullptr) != 0) return 1;
    nodestamp_free(text);
    nodestamp_fingerprint* fp = nullptr;
    if (nodestamp_decode(full.data(), full.size(), &fp, nullptr) != 0) return 1;
    nodestamp_fingerprint_free(fp);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
