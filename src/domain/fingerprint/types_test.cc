/*
 * Table-driven tests of the fingerprint rules. Each Validate case names the first rule it should
 * break, and several inputs are built to show which check runs first. The Canonicalize tests check
 * sorting and de-duplication, that the argument is left untouched, and that refusals carry
 * Validate's messages. Small builders keep the cases short, and their defaults give a header that
 * validates.
 */
#include "domain/fingerprint/types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nodestamp {
namespace {

// A digest whose first byte is `first` and whose other bytes are `rest`.
Digest D(std::uint8_t first, std::uint8_t rest = 0) {
  // Most cases vary only the first byte. The `rest` parameter lets two digests share a first byte
  // and differ later, as the later-bytes case needs.
  Digest d;
  d.bytes.fill(rest);
  d.bytes[0] = first;
  return d;
}

// Digests with first bytes 0 to count - 1, strictly ascending while count stays at or below 256.
std::vector<Digest> Ascending(int count) {
  std::vector<Digest> values;
  for (int i = 0; i < count; ++i) values.push_back(D(static_cast<std::uint8_t>(i)));
  return values;
}

Signal S(SignalType type, CollectionState state, std::vector<Digest> values = {}) {
  return Signal{type, state, std::move(values)};
}

// Defaults of 1 for version, platform and architecture make a valid header.
Fingerprint F(std::vector<Signal> signals, SchemaVersion version = 1, Platform platform = 1,
              Architecture architecture = 1) {
  return Fingerprint{version, platform, architecture, std::move(signals)};
}

std::vector<Signal> TypesAllUnavailable(std::vector<SignalType> types) {
  std::vector<Signal> signals;
  for (SignalType t : types) signals.push_back(S(t, StateUnavailable));
  return signals;
}

struct ValidateCase {
  std::string name;
  Fingerprint fingerprint;
  std::string want;  // empty: valid
};

TEST(ValidateTest, Table) {
  // 65 signals of type 1: the count rule runs before the per-signal checks, so no duplicate is
  // reported.
  std::vector<Signal> sixty_five(65, S(1, StateUnavailable));
  // Several cases carry more than one fault to show which check comes first: type 0 with state 7
  // and 40 values, or state 4 with 40 values.
  const std::vector<ValidateCase> cases = {
      {"zero codes and no signals", F({}, 1, 0, 0), ""},
      {"largest platform and architecture", F({}, 1, 3, 4), ""},
      {"version before platform", F({}, 2, 9, 0), "unsupported schema version: 2"},
      {"version 0", F({}, 0), "unsupported schema version: 0"},
      {"platform 4", F({}, 1, 4, 0), "invalid platform: 4"},
      {"architecture 5", F({}, 1, 0, 5), "invalid architecture: 5"},
      {"65 signals", F(sixty_five), "too many signals"},
      {"nine signals, 1 repeated", F(TypesAllUnavailable({1, 2, 3, 4, 5, 6, 7, 8, 1})),
       "duplicate signal type: 1"},
      {"types 1, 1", F(TypesAllUnavailable({1, 1})), "duplicate signal type: 1"},
      {"types 2, 1", F(TypesAllUnavailable({2, 1})), "signals are not canonically sorted"},
      {"types 1, 3, 1", F(TypesAllUnavailable({1, 3, 1})), "duplicate signal type: 1"},
      {"type 0", F({S(0, 7, Ascending(40))}), "invalid signal type: 0"},
      {"type 9", F({S(9, StateAvailable)}), "invalid signal type: 9"},
      {"state before count, prints state", F({S(2, 4, Ascending(40))}),
       "invalid collection state: 4"},
      {"33 values", F({S(4, StateAvailable, Ascending(33))}), "too many values for signal 4"},
      {"32 values", F({S(4, StateAvailable, Ascending(32))}), ""},
      {"available without values", F({S(3, StateAvailable)}), "available signal 3 has no values"},
      {"not collected with a value", F({S(6, StateNotCollected, {D(1)})}),
       "non-available signal 6 has values"},
      {"unavailable with a value", F({S(6, StateUnavailable, {D(1)})}),
       "non-available signal 6 has values"},
      {"failed with a value", F({S(6, StateFailed, {D(1)})}), "non-available signal 6 has values"},
      {"equal values", F({S(5, StateAvailable, {D(1), D(1)})}),
       "signal 5 values are not unique and sorted"},
      {"descending values", F({S(5, StateAvailable, {D(2), D(1)})}),
       "signal 5 values are not unique and sorted"},
      {"unsigned byte order", F({S(5, StateAvailable, {D(0x7F), D(0x80)})}), ""},
      {"0x80 before 0x7F", F({S(5, StateAvailable, {D(0x80), D(0x7F)})}),
       "signal 5 values are not unique and sorted"},
      {"later bytes decide", F({S(5, StateAvailable, {D(1, 2), D(1, 1)})}),
       "signal 5 values are not unique and sorted"},
      {"first failing signal wins", F({S(1, 9), S(12, StateAvailable)}),
       "invalid collection state: 9"},
      {"same digest in two signals",
       F({S(1, StateAvailable, {D(7)}), S(2, StateAvailable, {D(7)})}), ""},
  };
  for (const ValidateCase& c : cases) {
    const Result<void> got = Validate(c.fingerprint);
    if (c.want.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is read only
      // when got holds an error.
      EXPECT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
    } else {
      // An ASSERT failure ends the whole test, so the remaining cases are skipped.
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().message(), c.want) << c.name;
    }
  }
}

TEST(CanonicalizeTest, SortsAndDeduplicatesWithoutChangingTheArgument) {
  // Signal type 5 has D(9) twice and its digests out of order, and the types arrive as 5, 1, 3.
  const Fingerprint given = F({S(5, StateAvailable, {D(9), D(3), D(9), D(1)}),
                               S(1, StateAvailable, {D(4)}), S(3, StateUnavailable)});
  const Fingerprint before = given;
  const Result<Fingerprint> got = Canonicalize(given);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, F({S(1, StateAvailable, {D(4)}), S(3, StateUnavailable),
                     S(5, StateAvailable, {D(1), D(3), D(9)})}));
  // Canonicalize works on its own copy, so the argument still equals its earlier snapshot.
  EXPECT_EQ(given, before);
}

TEST(CanonicalizeTest, FortyCopiesOfOneDigestBecomeOne) {
  const Result<Fingerprint> got =
      Canonicalize(F({S(4, StateAvailable, std::vector<Digest>(40, D(0xAB)))}));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Signals[0].Values, std::vector<Digest>{D(0xAB)});
}

TEST(CanonicalizeTest, CanonicalFingerprintIsAFixedPoint) {
  const Fingerprint canonical =
      F({S(1, StateAvailable, {D(1), D(2)}), S(2, StateFailed), S(8, StateNotCollected)});
  EXPECT_EQ(Canonicalize(canonical).value(), canonical);
}

TEST(CanonicalizeTest, Refusals) {
  struct Case {
    Fingerprint fingerprint;
    std::string want;
  };
  // 33 distinct digests in descending order: sorting cannot reduce them, so the count rule fires.
  std::vector<Digest> thirty_three = Ascending(33);
  std::reverse(thirty_three.begin(), thirty_three.end());
  // The stable sort turns types 3, 1, 3 into 1, 3, 3 without merging them, so the duplicate is
  // reported. A failed signal keeps its value and is refused.
  const std::vector<Case> cases = {
      {F({S(4, StateAvailable, thirty_three)}), "too many values for signal 4"},
      {F({S(2, StateUnavailable), S(2, StateUnavailable)}), "duplicate signal type: 2"},
      {F({S(3, StateAvailable, {D(1)}), S(1, StateUnavailable), S(3, StateAvailable, {D(2)})}),
       "duplicate signal type: 3"},
      {F({}, 0), "unsupported schema version: 0"},
      {F({S(2, StateFailed, {D(1)})}), "non-available signal 2 has values"},
  };
  for (const Case& c : cases) {
    const Result<Fingerprint> got = Canonicalize(c.fingerprint);
    ASSERT_FALSE(got.has_value()) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(KnownSignalTypesTest, FreshListOnEveryCall) {
  std::vector<SignalType> first = KnownSignalTypes();
  EXPECT_EQ(first, (std::vector<SignalType>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Clearing the returned list must not affect the next call.
  first.clear();
  EXPECT_EQ(KnownSignalTypes(), (std::vector<SignalType>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(DigestTest, HexIsLowerCaseFirstByteFirst) {
  Digest d = D(0xAB, 0x3C);
  d.bytes[15] = 0x05;
  // 0xAB, fourteen 0x3C bytes, then 0x05, each written as two lower-case digits.
  EXPECT_EQ(d.Hex(), "ab3c3c3c3c3c3c3c3c3c3c3c3c3c3c05");
}

}  // namespace
}  // namespace nodestamp
