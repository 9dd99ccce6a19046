// The C interface used from many threads at once, with handles shared between them: every thread
// gets the answers of a single thread. Built and run under ThreadSanitizer too (label threads),
// where any data race fails the test.
#include <gtest/gtest.h>
#include <nodestamp/nodestamp.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "capi/capi_testing.h"
#include "infrastructure/codec/codec.h"
#include "inspect/decode_testing.h"

namespace nodestamp {
namespace {

using namespace capi::testing;
using inspect::testing::LargestCompressible;
using inspect::testing::Sequential;

constexpr int kThreads = 8;

std::string Generate(const std::vector<std::uint8_t>& key) {
  char* text = nullptr;
  if (nodestamp_generate(key.data(), key.size(), NODESTAMP_FULL_JSON_OUTPUT, &text, nullptr) != 0) {
    return "failed";
  }
  std::string out = text;
  nodestamp_free(text);
  return out;
}

std::string Compact(const Fingerprint& fp) { return codec::NewCodec().Encode(fp).value().Compact; }

// Runs body(thread) on kThreads threads at once and returns each one's count of wrong answers.
template <typename Body>
std::vector<int> OnThreads(Body body) {
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { wrong[t] = body(t); });
  for (std::thread& t : threads) t.join();
  return wrong;
}

TEST(ThreadsTest, GenerateAndDecodeGiveOneThreadsAnswers) {
  const std::vector<std::uint8_t> key(32, 0x5A);
  const std::string want = Generate(key);
  const std::string compact = Compact(LargestCompressible());
  nodestamp_fingerprint* decoded = nullptr;
  ASSERT_EQ(nodestamp_decode(compact.data(), compact.size(), &decoded, nullptr), 0);
  const FingerprintPtr owned(decoded);
  char* report = nodestamp_fingerprint_report(decoded);
  const std::string want_report = report;
  nodestamp_free(report);

  const std::vector<int> wrong = OnThreads([&](int) {
    int bad = 0;
    for (int i = 0; i < 20; ++i) {
      if (Generate(key) != want) ++bad;
      nodestamp_fingerprint* fp = nullptr;
      if (nodestamp_decode(compact.data(), compact.size(), &fp, nullptr) != 0) {
        ++bad;
        continue;
      }
      char* r = nodestamp_fingerprint_report(fp);
      if (r == nullptr || want_report != r) ++bad;
      nodestamp_free(r);
      nodestamp_fingerprint_free(fp);
    }
    return bad;
  });
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

// One inventory, one query and two policies shared by every thread: one made complete, one of
// nodestamp_policy_new that a thread keeps trying to set while the others use it. A setter either
// lands before the first use or is refused, and never races with a reader.
TEST(ThreadsTest, SharedInventoryAndPolicies) {
  std::string text;
  for (int m = 0; m < 30; ++m) {
    Fingerprint fp{1, PlatformLinux, ArchitectureX8664, {}};
    for (SignalType type = 1; type <= 8; ++type) {
      fp.Signals.push_back({type, StateAvailable, {Sequential(static_cast<std::uint8_t>(m))}});
    }
    text.append("m").append(std::to_string(m)).append(" ").append(Compact(fp)).append("\n");
  }
  nodestamp_inventory* raw = nullptr;
  ASSERT_EQ(nodestamp_inventory_parse(text.data(), text.size(), 0, &raw, nullptr), 0);
  const InventoryPtr inventory(raw);
  Fingerprint query{1, PlatformLinux, ArchitectureX8664, {}};
  for (SignalType type = 1; type <= 8; ++type) {
    query.Signals.push_back({type, StateAvailable, {Sequential(type < 4 ? 7 : 99)}});
  }
  const std::string q = Compact(query);
  nodestamp_fingerprint* one = nullptr;
  nodestamp_fingerprint* other = nullptr;
  ASSERT_EQ(nodestamp_decode(q.data(), q.size(), &one, nullptr), 0);
  const std::string seven =
      text.substr(text.find("m7 ") + 3, text.find('\n', text.find("m7 ")) - text.find("m7 ") - 3);
  ASSERT_EQ(nodestamp_decode(seven.data(), seven.size(), &other, nullptr), 0);
  const FingerprintPtr owned_one(one);
  const FingerprintPtr owned_other(other);

  const unsigned never[] = {1};
  nodestamp_policy* made = nullptr;
  ASSERT_EQ(nodestamp_policy_make(3, never, 1, &made, nullptr), 0);
  const PolicyPtr complete(made);
  const PolicyPtr settable(nodestamp_policy_new());
  ASSERT_NE(settable, nullptr);
  ASSERT_EQ(nodestamp_policy_set_min_same(settable.get(), 3, nullptr), 0);
  ASSERT_EQ(nodestamp_policy_set_never_changed(settable.get(), never, 1, nullptr), 0);

  std::atomic<int> refused{0};
  const std::vector<int> wrong = OnThreads([&](int t) {
    int bad = 0;
    for (int i = 0; i < 30; ++i) {
      if (t == 0) {
        // Sets the values it already holds, so every answer stays the same either way.
        if (nodestamp_policy_set_min_same(settable.get(), 3, nullptr) != 0) ++refused;
        if (nodestamp_policy_set_never_changed(settable.get(), never, 1, nullptr) != 0) ++refused;
        if (nodestamp_policy_min_same(settable.get()) != 3) ++bad;
        continue;
      }
      const nodestamp_policy* policy = t % 2 == 0 ? complete.get() : settable.get();
      nodestamp_match* match = nullptr;
      if (nodestamp_inventory_match(inventory.get(), q.data(), q.size(), policy, &match, nullptr) !=
          0) {
        ++bad;
        continue;
      }
      const MatchPtr m(match);
      if (nodestamp_match_outcome(match) != NODESTAMP_MATCHED ||
          std::string(nodestamp_match_name(match, 0)) != "m7" ||
          nodestamp_comparison_count(nodestamp_match_comparison(match), NODESTAMP_VERDICT_SAME) !=
              3) {
        ++bad;
      }
      nodestamp_comparison* c = nullptr;
      if (nodestamp_compare(other, one, policy, &c, nullptr) != 0) {
        ++bad;
        continue;
      }
      if (nodestamp_comparison_same_machine(c) != 1) ++bad;
      nodestamp_comparison_free(c);
      nodestamp_clones* clones = nullptr;
      if (nodestamp_inventory_clones(inventory.get(), policy, &clones, nullptr) != 0 ||
          nodestamp_clones_group_count(clones) != 0) {
        ++bad;
      }
      nodestamp_clones_free(clones);
    }
    return bad;
  });
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  // Once the others have used it, the policy refuses every setter.
  EXPECT_EQ(nodestamp_policy_set_min_same(settable.get(), 3, nullptr), -1);
}

}  // namespace
}  // namespace nodestamp
