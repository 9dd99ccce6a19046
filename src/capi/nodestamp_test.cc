// The C interface as a caller sees it: the tests link libnodestamp.so.1 itself, and use the core
// only to make fixture fingerprints and to know what the program prints.
#include <gtest/gtest.h>
#include <nodestamp/nodestamp.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capi/capi_testing.h"
#include "config/key.h"
#include "infrastructure/codec/codec.h"
#include "inspect/decode_testing.h"
#include "inspect/inspect.h"

namespace nodestamp {
namespace {

using inspect::testing::LargestCompressible;
using inspect::testing::Sequential;
using inspect::testing::WorkedExample;

using namespace capi::testing;

// The outcome of one call: the text on success, the error's message on failure.
struct Outcome {
  int status = 0;
  std::string text;
  std::string error;
};

// Runs nodestamp_generate and copies the text and the error message into plain strings. The text
// is then released through nodestamp_free, so an Outcome holds no C allocation.
Outcome Generate(const std::vector<std::uint8_t>& key, unsigned flags) {
  char* text = nullptr;
  nodestamp_error* raw = nullptr;
  Outcome out;
  out.status = nodestamp_generate(key.data(), key.size(), flags, &text, &raw);
  const ErrorPtr error(raw);
  // A failed call leaves text NULL, so out.text stays empty.
  if (text != nullptr) out.text = text;
  if (error) out.error = nodestamp_error_message(error.get());
  nodestamp_free(text);
  return out;
}

// Uses EXPECT rather than ASSERT, so a failed decode is recorded and a null FingerprintPtr is
// returned, which the callers then assert on.
FingerprintPtr Decode(const std::string& text) {
  nodestamp_fingerprint* fingerprint = nullptr;
  nodestamp_error* error = nullptr;
  EXPECT_EQ(nodestamp_decode(text.data(), text.size(), &fingerprint, &error), 0)
      << (error != nullptr ? nodestamp_error_message(error) : "");
  nodestamp_error_free(error);
  return FingerprintPtr(fingerprint);
}

std::string Encode(const Fingerprint& fingerprint) {
  // value() throws if the core cannot encode the fixture, which ends the test.
  return codec::NewCodec().Encode(fingerprint).value().Compact;
}

// The program's output line, without its line feed.
std::string ProgramLine(const char* arguments) {
  const std::string command = NODESTAMP_EMULATOR " " NODESTAMP_BINARY " " + std::string(arguments);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  // fread returns 0 at end of output, which ends the loop.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(GenerateTest, GivesTheProgramsLineInBothForms) {
  // This is the key the program itself uses, so the C output should match the program's output
  // byte for byte.
  const std::vector<std::uint8_t> key = config::NamespaceKey();
  const Outcome compact = Generate(key, 0);
  ASSERT_EQ(compact.status, 0) << compact.error;
  EXPECT_EQ(compact.text, ProgramLine(""));
  const Outcome full = Generate(key, NODESTAMP_FULL_JSON_OUTPUT);
  ASSERT_EQ(full.status, 0) << full.error;
  EXPECT_EQ(full.text, ProgramLine("--full-json-output"));

  // Another key gives other digests, so another text.
  const Outcome other = Generate(std::vector<std::uint8_t>(32, 0xA5), 0);
  ASSERT_EQ(other.status, 0) << other.error;
  EXPECT_NE(other.text, compact.text);
}

TEST(GenerateTest, RefusedCalls) {
  const std::vector<std::uint8_t> key(32, 1);
  char* text = nullptr;
  struct Case {
    const char* name;
    const unsigned char* key;
    std::size_t key_length;
    unsigned flags;
    char** text;
    const char* want;
  };
  // An empty key and a NULL key give different messages. NULL with length 0 reaches the core,
  // which refuses the length; NULL with length 32 is stopped by the C layer.
  const Case cases[] = {
      {"short key", key.data(), 31, 0, &text,
       "fingerprint namespace key must contain at least 32 bytes"},
      {"empty key", nullptr, 0, 0, &text,
       "fingerprint namespace key must contain at least 32 bytes"},
      {"null key", nullptr, 32, 0, &text, "key is NULL"},
      {"unknown flag", key.data(), 32, 2, &text, "unknown flags"},
      {"null text", key.data(), 32, 0, nullptr, "text is NULL"},
  };
  for (const Case& c : cases) {
    nodestamp_error* raw = nullptr;
    text = reinterpret_cast<char*>(&text);  // a failed call must reset it to NULL
    // -1 is the documented failure status for every case.
    EXPECT_EQ(nodestamp_generate(c.key, c.key_length, c.flags, c.text, &raw), -1) << c.name;
    const ErrorPtr error(raw);
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_STREQ(nodestamp_error_message(error.get()), c.want) << c.name;
    // In the NULL-text case there is no text pointer to inspect.
    if (c.text != nullptr) {
      EXPECT_EQ(text, nullptr) << c.name;
    }
    // Without an error pointer the call fails the same way, silently.
    EXPECT_EQ(nodestamp_generate(c.key, c.key_length, c.flags, c.text, nullptr), -1) << c.name;
  }
}

TEST(DecodeTest, ReportOfTheCompactTextIsTheFullLine) {
  const std::vector<std::uint8_t> key(40, 0x3C);  // keys longer than 32 bytes are used whole
  const Outcome compact = Generate(key, 0);
  const Outcome full = Generate(key, NODESTAMP_FULL_JSON_OUTPUT);
  ASSERT_EQ(compact.status, 0) << compact.error;
  ASSERT_EQ(full.status, 0) << full.error;
  const FingerprintPtr fingerprint = Decode(compact.text);
  ASSERT_NE(fingerprint, nullptr);
  // Decoding the compact text and asking for its report must reproduce the full JSON line that was
  // generated with the same key.
  char* report = nodestamp_fingerprint_report(fingerprint.get());
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(std::string(report), full.text);
  nodestamp_free(report);
  EXPECT_EQ(std::string(nodestamp_fingerprint_text(fingerprint.get())), compact.text);
}

TEST(DecodeTest, AccessorsReadTheRecord) {
  const Fingerprint want = LargestCompressible();
  const std::string text = Encode(want);
  // The length is explicit: bytes after it are not part of the text.
  const std::string padded = text + "-ZZZZ";
  nodestamp_fingerprint* raw = nullptr;
  // The length passed is that of the text without the padding, and no error pointer is given, so a
  // failure here would only show as a nonzero status.
  ASSERT_EQ(nodestamp_decode(padded.data(), text.size(), &raw, nullptr), 0);
  const FingerprintPtr fp(raw);

  // The LargestCompressible fixture has version, platform and architecture all set to 1.
  EXPECT_EQ(nodestamp_fingerprint_version(fp.get()), 1u);
  EXPECT_EQ(nodestamp_fingerprint_platform(fp.get()), 1u);
  EXPECT_EQ(nodestamp_fingerprint_architecture(fp.get()), 1u);
  // The codec computes the hash on its own, so the bytes the C layer returns can be checked
  // independently.
  const auto hash = codec::NewCodec().Encode(want).value().Hash;
  ASSERT_NE(nodestamp_fingerprint_hash(fp.get()), nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(nodestamp_fingerprint_hash(fp.get()),
                                      nodestamp_fingerprint_hash(fp.get()) + NODESTAMP_HASH_SIZE),
            std::vector<std::uint8_t>(hash.begin(), hash.end()));
  ASSERT_EQ(nodestamp_fingerprint_signal_count(fp.get()), want.Signals.size());
  for (std::size_t i = 0; i < want.Signals.size(); ++i) {
    const Signal& s = want.Signals[i];
    EXPECT_EQ(nodestamp_fingerprint_signal_type(fp.get(), i), s.Type);
    EXPECT_EQ(nodestamp_fingerprint_signal_state(fp.get(), i), s.State);
    ASSERT_EQ(nodestamp_fingerprint_signal_digest_count(fp.get(), i), s.Values.size());
    for (std::size_t j = 0; j < s.Values.size(); ++j) {
      const unsigned char* digest = nodestamp_fingerprint_signal_digest(fp.get(), i, j);
      ASSERT_NE(digest, nullptr);
      EXPECT_EQ(std::vector<std::uint8_t>(digest, digest + NODESTAMP_DIGEST_SIZE),
                std::vector<std::uint8_t>(s.Values[j].bytes.begin(), s.Values[j].bytes.end()))
          << "signal " << i << " digest " << j;
    }
    // One past the last digest gives NULL.
    EXPECT_EQ(nodestamp_fingerprint_signal_digest(fp.get(), i, s.Values.size()), nullptr);
  }
  // Out of range and NULL give the empty answers.
  const std::size_t past = want.Signals.size();
  EXPECT_EQ(nodestamp_fingerprint_signal_type(fp.get(), past), 0u);
  EXPECT_EQ(nodestamp_fingerprint_signal_digest_count(fp.get(), past), 0u);
  EXPECT_EQ(nodestamp_fingerprint_signal_digest(fp.get(), past, 0), nullptr);
  EXPECT_EQ(nodestamp_fingerprint_signal_count(nullptr), 0u);
  EXPECT_EQ(nodestamp_fingerprint_hash(nullptr), nullptr);
  EXPECT_EQ(nodestamp_fingerprint_report(nullptr), nullptr);
}

TEST(DecodeTest, RefusedTextsGiveTheDecodersMessage) {
  const std::string good = Encode(WorkedExample());
  const std::string lower = [&] {
    std::string t = good;
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  }();
  // The cases are an empty text, a trailing line feed, the text in lowercase, the text one
  // character short, and a short fragment. Each is first confirmed to be refused by the core
  // decoder, and the C message must then equal the core's message.
  const std::string cases[] = {"", good + "\n", lower, good.substr(0, good.size() - 1), "QX1-"};
  for (const std::string& text : cases) {
    const auto want = nodestamp::Decode(text);
    ASSERT_FALSE(want.has_value()) << text;
    // fp starts as a non-null value, so the test can see that the failed call reset it to NULL.
    nodestamp_fingerprint* fp = reinterpret_cast<nodestamp_fingerprint*>(&fp);
    nodestamp_error* raw = nullptr;
    EXPECT_EQ(nodestamp_decode(text.data(), text.size(), &fp, &raw), -1) << text;
    const ErrorPtr error(raw);
    EXPECT_EQ(fp, nullptr) << text;
    ASSERT_NE(error, nullptr) << text;
    EXPECT_EQ(std::string(nodestamp_error_message(error.get())), want.error().message()) << text;
  }

  nodestamp_fingerprint* fp = nullptr;
  nodestamp_error* raw = nullptr;
  // NULL text with a nonzero length is refused before any decoding.
  EXPECT_EQ(nodestamp_decode(nullptr, 4, &fp, &raw), -1);
  // The temporary ErrorPtr lives to the end of the full expression, so the message is read before
  // the error is released.
  EXPECT_STREQ(nodestamp_error_message(ErrorPtr(raw).get()), "text is NULL");
  EXPECT_EQ(nodestamp_decode(good.data(), good.size(), nullptr, &raw), -1);
  EXPECT_STREQ(nodestamp_error_message(ErrorPtr(raw).get()), "fingerprint is NULL");
}

TEST(CompareTest, VerdictsAndDecisionUnderPolicies) {
  // Old: the worked example (product UUID available, 2 to 8 unavailable). New: the product UUID
  // the same, the machine identifier appeared, the TPM key with a digest of its own.
  Fingerprint after = WorkedExample();
  after.Signals[1] = {2, StateAvailable, {Sequential(0x20)}};
  after.Signals[7] = {8, StateAvailable, {Sequential(0x80)}};
  const FingerprintPtr old_fp = Decode(Encode(WorkedExample()));
  const FingerprintPtr new_fp = Decode(Encode(after));

  nodestamp_comparison* raw = nullptr;
  ASSERT_EQ(nodestamp_compare(old_fp.get(), new_fp.get(), nullptr, &raw, nullptr), 0);
  const ComparisonPtr c(raw);
  // Tracing the fixture: type 1 is the same, types 2 and 8 appeared, and types 3 to 7 are
  // unavailable in both, which makes 1 same, 2 appeared and 5 absent, 8 in all.
  EXPECT_EQ(nodestamp_comparison_verdict(c.get(), 1), NODESTAMP_VERDICT_SAME);
  EXPECT_EQ(nodestamp_comparison_verdict(c.get(), 2), NODESTAMP_VERDICT_APPEARED);
  EXPECT_EQ(nodestamp_comparison_verdict(c.get(), 3), NODESTAMP_VERDICT_ABSENT);
  EXPECT_EQ(nodestamp_comparison_verdict(c.get(), 8), NODESTAMP_VERDICT_APPEARED);
  // 9 lies above the highest type and 0 below the lowest, so neither has an entry.
  EXPECT_EQ(nodestamp_comparison_verdict(c.get(), 9), -1);
  EXPECT_EQ(nodestamp_comparison_verdict(c.get(), 0), -1);
  EXPECT_EQ(nodestamp_comparison_old_state(c.get(), 2), NODESTAMP_STATE_UNAVAILABLE);
  EXPECT_EQ(nodestamp_comparison_new_state(c.get(), 2), NODESTAMP_STATE_AVAILABLE);
  EXPECT_EQ(nodestamp_comparison_new_values(c.get(), 2), 1u);
  // Type 1 has one digest, equal in both fingerprints, so one digest is shared.
  EXPECT_EQ(nodestamp_comparison_shared(c.get(), 1), 1u);
  EXPECT_EQ(nodestamp_comparison_count(c.get(), NODESTAMP_VERDICT_SAME), 1u);
  EXPECT_EQ(nodestamp_comparison_count(c.get(), NODESTAMP_VERDICT_APPEARED), 2u);
  EXPECT_EQ(nodestamp_comparison_count(c.get(), NODESTAMP_VERDICT_ABSENT), 5u);
  EXPECT_EQ(nodestamp_comparison_same_platform(c.get()), 1);
  EXPECT_EQ(nodestamp_comparison_same_architecture(c.get()), 1);
  // The default policy wants two signals the same; only one is.
  EXPECT_EQ(nodestamp_comparison_same_machine(c.get()), 0);
  const Comparison cpp = Compare(WorkedExample(), after);
  // The C reason must match the core's Decide on the same inputs with the same policy.
  EXPECT_EQ(std::string(nodestamp_comparison_reason(c.get())), Decide(cpp, DefaultPolicy()).Reason);

  const PolicyPtr policy(nodestamp_policy_new());
  ASSERT_NE(policy, nullptr);
  // A new policy starts from the default: min_same 2 and never-changed types {1, 8}.
  EXPECT_EQ(nodestamp_policy_min_same(policy.get()), 2u);
  ASSERT_EQ(nodestamp_policy_never_changed_count(policy.get()), 2u);
  EXPECT_EQ(nodestamp_policy_never_changed(policy.get(), 1), 8u);
  // The policy has not been used yet, so this change succeeds. The comparison below freezes the
  // policy.
  ASSERT_EQ(nodestamp_policy_set_min_same(policy.get(), 1, nullptr), 0);
  ASSERT_EQ(nodestamp_compare(old_fp.get(), new_fp.get(), policy.get(), &raw, nullptr), 0);
  const ComparisonPtr relaxed(raw);
  // With min_same 1, the single same signal is enough.
  EXPECT_EQ(nodestamp_comparison_same_machine(relaxed.get()), 1);
  EXPECT_EQ(std::string(nodestamp_comparison_reason(relaxed.get())),
            Decide(cpp, Policy{1, {1, 8}}).Reason);

  // The product UUID changes: the default never-changed set refuses, an empty set allows it.
  Fingerprint moved = after;
  moved.Signals[0] = {1, StateAvailable, {Sequential(0x40)}};
  moved.Signals[2] = {3, StateAvailable, {Sequential(0x30)}};
  Fingerprint before = WorkedExample();
  before.Signals[2] = {3, StateAvailable, {Sequential(0x30)}};
  before.Signals[1] = {2, StateAvailable, {Sequential(0x20)}};
  const FingerprintPtr b = Decode(Encode(before));
  const FingerprintPtr m = Decode(Encode(moved));
  // Tracing before against moved: type 1 changed, types 2 and 3 are the same and type 8 appeared.
  // Two same signals meet min_same 1, but type 1 is in the never-changed set, so the decision is a
  // different machine.
  ASSERT_EQ(nodestamp_compare(b.get(), m.get(), policy.get(), &raw, nullptr), 0);
  EXPECT_EQ(nodestamp_comparison_same_machine(ComparisonPtr(raw).get()), 0);
  // The policy has been used, so it no longer changes; a policy made complete allows it.
  nodestamp_error* error = nullptr;
  // NULL with count 0 would be a valid empty set, so this -1 comes only from the freeze.
  EXPECT_EQ(nodestamp_policy_set_never_changed(policy.get(), nullptr, 0, &error), -1);
  EXPECT_EQ(TakeMessage(error),
            "policy is already in use: make it complete with nodestamp_policy_make");
  EXPECT_EQ(nodestamp_policy_set_min_same(policy.get(), 3, nullptr), -1);
  // Both refused changes leave the values set before the first use.
  EXPECT_EQ(nodestamp_policy_min_same(policy.get()), 1u);
  EXPECT_EQ(nodestamp_policy_never_changed_count(policy.get()), 2u);
  nodestamp_policy* made = nullptr;
  // Builds a policy with min_same 1 and no never-changed types.
  ASSERT_EQ(nodestamp_policy_make(1, nullptr, 0, &made, nullptr), 0);
  const PolicyPtr open(made);
  EXPECT_EQ(nodestamp_policy_never_changed_count(open.get()), 0u);
  // A policy made by nodestamp_policy_make is frozen even before its first use.
  EXPECT_EQ(nodestamp_policy_set_min_same(open.get(), 1, nullptr), -1);
  ASSERT_EQ(nodestamp_compare(b.get(), m.get(), open.get(), &raw, nullptr), 0);
  // The inputs are the same as in the comparison that said different machine. Only the
  // never-changed set differs, so the changed type 1 no longer blocks the decision.
  EXPECT_EQ(nodestamp_comparison_same_machine(ComparisonPtr(raw).get()), 1);
}

TEST(CompareTest, RefusedCalls) {
  const FingerprintPtr fp = Decode(Encode(WorkedExample()));
  const PolicyPtr policy(nodestamp_policy_new());
  // {1, 9} checks that one bad entry rejects the whole set, and {0} that type 0 is refused.
  const unsigned bad_types[] = {1, 9};
  const unsigned zero_type[] = {0};
  struct Case {
    const char* name;
    std::function<int(nodestamp_error**)> call;
    const char* want;
  };
  nodestamp_comparison* c = nullptr;
  nodestamp_policy* made = nullptr;
  const std::vector<Case> cases = {
      {"min_same above 8",
       [&](nodestamp_error** e) { return nodestamp_policy_set_min_same(policy.get(), 9, e); },
       "min_same must be from 0 to 8, not 9"},
      {"type 9",
       [&](nodestamp_error** e) {
         return nodestamp_policy_set_never_changed(policy.get(), bad_types, 2, e);
       },
       "unknown signal type: 9"},
      {"type 0",
       [&](nodestamp_error** e) {
         return nodestamp_policy_set_never_changed(policy.get(), zero_type, 1, e);
       },
       "unknown signal type: 0"},
      {"null types",
       [&](nodestamp_error** e) {
         return nodestamp_policy_set_never_changed(policy.get(), nullptr, 1, e);
       },
       "types is NULL"},
      {"null policy",
       [&](nodestamp_error** e) { return nodestamp_policy_set_min_same(nullptr, 1, e); },
       "policy is NULL"},
      {"make: min_same above 8",
       [&](nodestamp_error** e) { return nodestamp_policy_make(9, nullptr, 0, &made, e); },
       "min_same must be from 0 to 8, not 9"},
      {"make: type 9",
       [&](nodestamp_error** e) { return nodestamp_policy_make(2, bad_types, 2, &made, e); },
       "unknown signal type: 9"},
      {"make: null types",
       [&](nodestamp_error** e) { return nodestamp_policy_make(2, nullptr, 1, &made, e); },
       "types is NULL"},
      {"make: null result",
       [&](nodestamp_error** e) { return nodestamp_policy_make(2, nullptr, 0, nullptr, e); },
       "policy is NULL"},
      {"null old",
       [&](nodestamp_error** e) { return nodestamp_compare(nullptr, fp.get(), nullptr, &c, e); },
       "old fingerprint is NULL"},
      {"null new",
       [&](nodestamp_error** e) { return nodestamp_compare(fp.get(), nullptr, nullptr, &c, e); },
       "new fingerprint is NULL"},
      {"null result",
       [&](nodestamp_error** e) {
         return nodestamp_compare(fp.get(), fp.get(), nullptr, nullptr, e);
       },
       "comparison is NULL"},
  };
  // Each case receives a fresh error pointer and must return -1 with exactly the expected message.
  for (const Case& k : cases) {
    nodestamp_error* raw = nullptr;
    EXPECT_EQ(k.call(&raw), -1) << k.name;
    const ErrorPtr error(raw);
    ASSERT_NE(error, nullptr) << k.name;
    EXPECT_STREQ(nodestamp_error_message(error.get()), k.want) << k.name;
  }
  // Each of these calls clears its result pointer before it fails, or, when the result pointer
  // itself is NULL, never touches it, so both stay NULL.
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(made, nullptr);
  // A refused setting leaves the policy as it was.
  EXPECT_EQ(nodestamp_policy_min_same(policy.get()), 2u);
  EXPECT_EQ(nodestamp_policy_never_changed_count(policy.get()), 2u);
}

// The count is the domain's, and bounds every signal type the interface takes: each of 1 to the
// count has a verdict and may stand in a policy, the next one does neither.
TEST(CInterfaceTest, SignalTypeCountBoundsTheTypes) {
  const unsigned count = nodestamp_signal_type_count();
  EXPECT_EQ(count, kMaxSignalType);
  // The TPM endorsement key is the highest-numbered signal type.
  EXPECT_EQ(count, NODESTAMP_SIGNAL_TPM_ENDORSEMENT_KEY);

  const FingerprintPtr fp = Decode(Encode(WorkedExample()));
  nodestamp_comparison* raw = nullptr;
  // Comparing a fingerprint with itself still yields an entry for every type from 1 to the count.
  ASSERT_EQ(nodestamp_compare(fp.get(), fp.get(), nullptr, &raw, nullptr), 0);
  const ComparisonPtr c(raw);
  std::size_t total = 0;
  for (unsigned type = 1; type <= count; ++type) {
    EXPECT_NE(nodestamp_comparison_verdict(c.get(), type), -1) << type;
  }
  for (int v = NODESTAMP_VERDICT_SAME; v <= NODESTAMP_VERDICT_ABSENT; ++v) {
    total += nodestamp_comparison_count(c.get(), v);
  }
  // Each type falls under exactly one verdict, so the five counts add up to the type count.
  EXPECT_EQ(total, count);
  EXPECT_EQ(nodestamp_comparison_verdict(c.get(), count + 1), -1);

  nodestamp_policy* made = nullptr;
  // The count is accepted both as min_same and as a never-changed type, since it is the upper
  // bound of each range.
  EXPECT_EQ(nodestamp_policy_make(count, &count, 1, &made, nullptr), 0);
  nodestamp_policy_free(made);
  const unsigned next = count + 1;
  // One past the count is refused, first as min_same and then as a type.
  EXPECT_EQ(nodestamp_policy_make(next, nullptr, 0, &made, nullptr), -1);
  EXPECT_EQ(nodestamp_policy_make(0, &next, 1, &made, nullptr), -1);
}

TEST(CInterfaceTest, NamesAndVersion) {
  EXPECT_STREQ(nodestamp_version(), NODESTAMP_TEST_VERSION);
  const char* const names[] = {"same", "changed", "appeared", "vanished", "absent"};
  // The names follow the verdict numbers 0 to 4 in order.
  for (int v = 0; v < 5; ++v) EXPECT_STREQ(nodestamp_verdict_name(v), names[v]) << v;
  EXPECT_EQ(nodestamp_verdict_name(-1), nullptr);
  EXPECT_EQ(nodestamp_verdict_name(5), nullptr);
  // Every free function accepts NULL and does nothing.
  nodestamp_error_free(nullptr);
  nodestamp_fingerprint_free(nullptr);
  nodestamp_policy_free(nullptr);
  nodestamp_comparison_free(nullptr);
  nodestamp_free(nullptr);
}

}  // namespace
}  // namespace nodestamp
