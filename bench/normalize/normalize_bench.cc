// NFKC of ours and of ICU on the same UTF-8 inputs, both producing a std::string, plus the full
// normalizers on the inputs they are made for. Ratios: compare BM_Nfkc/<input> with
// BM_IcuNfkc/<input>.
#include <benchmark/benchmark.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <string>
#include <string_view>

#include "domain/fingerprint/normalize.h"
#include "domain/fingerprint/unicode/unicode.h"

namespace {

struct Input {
  const char* name;
  std::string_view text;
};

// Typical firmware and kernel strings, then non-ASCII text that is already NFKC, and text that
// NFKC changes (full-width forms, ligatures, decomposed accents, Hangul jamo).
constexpr Input kInputs[] = {
    {"ascii_serial", "  PF2XK9LM \n"},
    {"ascii_uuid", "4c4c4544-0042-3510-8058-b4c04f4e3132\n"},
    {"ascii_mac", "00:1a:2b:3c:4d:5e"},
    {"ascii_long", "To Be Filled By O.E.M. / Default string / System Serial Number 0123456789\n"},
    {"nfkc_latin", "Num\u00E9ro de s\u00E9rie \u00C9tiquette \u00DCbergr\u00F6\u00DFe"},
    {"nfkc_cjk",
     "\u88FD\u54C1\u756A\u53F7 \u30B7\u30EA\u30A2\u30EB \uC2DC\uB9AC\uC5BC \u5E8F\u5217\u53F7"},
    {"changes_fullwidth", "\uFF33\uFF25\uFF32\uFF29\uFF21\uFF2C\uFF10\uFF11\uFF12\uFF13\uFF14"},
    {"changes_mixed",
     "Se\u0301rie\u00A0\uFB01n\u00B2 \u2460 \u1100\u1161\u11A8 \u212B \U0001CCD6 \uFF76\uFF9E"},
};

// Times our NFKC on the text, building a fresh std::string on each iteration so that allocation is
// counted just as it is in the ICU benchmark.
void BM_Nfkc(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    std::string out = nodestamp::unicode::Nfkc(text);
    benchmark::DoNotOptimize(out);
  }
}

// Fetches ICU's shared NFKC normalizer once, outside the timed loop, so only normalizeUTF8 and the
// growth of the output string are timed.
void BM_IcuNfkc(benchmark::State& state, std::string_view text) {
  // The status must start as U_ZERO_ERROR, because ICU calls return at once when given a status
  // that already holds a failure.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) {
    state.SkipWithError("no ICU NFKC instance");
    return;
  }
  for (auto _ : state) {
    std::string out;
    // The sink appends into out and reserves room for the input's length up front.
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    // Options 0 and a null edits pointer ask for the normalized bytes only. The status carries
    // across iterations, so after one failure every later call does nothing and the check below
    // the loop reports it.
    nfkc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                        nullptr, status);
    benchmark::DoNotOptimize(out);
  }
  // The failure is checked once, after timing, so the check costs nothing per iteration; the ICU
  // error name is reported in place of the results.
  if (U_FAILURE(status)) state.SkipWithError(u_errorName(status));
}

void BM_Uppercase(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    std::string out = nodestamp::unicode::Uppercase(text);
    benchmark::DoNotOptimize(out);
  }
}

// Runs on every input, serial-like or not, so its cost on non-ASCII text shows beside NFKC alone.
void BM_NormalizeSerial(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    auto out = nodestamp::NormalizeSerial(text);
    benchmark::DoNotOptimize(out);
  }
}

// The UUID, hardware address and machine identifier benchmarks each use one fixed literal and are
// registered at compile time, not per input.
void BM_NormalizeUUID(benchmark::State& state) {
  for (auto _ : state) {
    auto out = nodestamp::NormalizeUUID("4c4c4544-0042-3510-8058-b4c04f4e3132\n");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NormalizeUUID);

void BM_NormalizeMAC(benchmark::State& state) {
  for (auto _ : state) {
    auto out = nodestamp::NormalizeMAC("00:1a:2b:3c:4d:5e");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NormalizeMAC);

void BM_NormalizeMachineID(benchmark::State& state) {
  for (auto _ : state) {
    auto out = nodestamp::NormalizeMachineID("0123456789abcdef0123456789abcdef\n");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NormalizeMachineID);

// Registers one benchmark per input for each function; runs before main, in the benchmark
// binary only.
const bool kRegistered = [] {
  // Each input.text is a view into the constexpr table, which lives for the whole program, so the
  // views stay valid when the benchmarks run later.
  for (const Input& input : kInputs) {
    benchmark::RegisterBenchmark((std::string("BM_Nfkc/") + input.name).c_str(), BM_Nfkc,
                                 input.text);
    benchmark::RegisterBenchmark((std::string("BM_IcuNfkc/") + input.name).c_str(), BM_IcuNfkc,
                                 input.text);
    benchmark::RegisterBenchmark((std::string("BM_Uppercase/") + input.name).c_str(), BM_Uppercase,
                                 input.text);
    benchmark::RegisterBenchmark((std::string("BM_NormalizeSerial/") + input.name).c_str(),
                                 BM_NormalizeSerial, input.text);
  }
  // The value only makes the lambda run during static initialization, so the benchmarks exist
  // before BENCHMARK_MAIN reads the filter flags.
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
