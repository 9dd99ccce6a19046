/*
 * Tests that Compare gives every type of the known list a verdict, shared count and tally, that it
 * treats digests as sets without touching its input, and that Decide applies a policy's checks in
 * order. Compare is run on hand-built fingerprints; Decide is run on comparisons built directly by
 * With, so the policy cases do not depend on Compare.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspect/decode_testing.h"
#include "inspect/inspect.h"

namespace nodestamp {
namespace {

using inspect::testing::Filled;

// Both sides get the same platform and architecture, so only their signals can differ.
Fingerprint Machine(std::vector<Signal> signals) {
  return Fingerprint{1, PlatformLinux, ArchitectureX8664, std::move(signals)};
}

TEST(CompareTest, EveryVerdict) {
  // Type 1 same, 2 changed, 3 same by one shared disk of several, 4 changed although both have
  // two addresses, 5 appeared, 6 vanished, 7 absent in both (unavailable, then failed), 8 missing
  // from both lists.
  const Fingerprint before = Machine({
      {1, StateAvailable, {Filled(1)}},
      {2, StateAvailable, {Filled(2)}},
      {3, StateAvailable, {Filled(3), Filled(4)}},
      {4, StateAvailable, {Filled(5), Filled(6)}},
      {5, StateUnavailable, {}},
      {6, StateAvailable, {Filled(8)}},
      {7, StateUnavailable, {}},
  });
  const Fingerprint after = Machine({
      {1, StateAvailable, {Filled(1)}},
      {2, StateAvailable, {Filled(9)}},
      {3, StateAvailable, {Filled(4), Filled(5), Filled(7)}},
      {4, StateAvailable, {Filled(7), Filled(8)}},
      {5, StateAvailable, {Filled(5)}},
      {6, StateFailed, {}},
      {7, StateFailed, {}},
  });
  // The expected list has eight entries, so it assumes the known types are 1 to 8 in that order;
  // adding a known type changes its length.
  const Comparison got = Compare(before, after);
  // Fields are type, verdict, old state, new state, old count, new count and shared. Type 3 shares
  // digest 4 of {3,4} and {4,5,7}, so it is the same; type 4's {5,6} and {7,8} share none, so it
  // changed.
  const std::vector<SignalComparison> want = {
      {1, Verdict::Same, StateAvailable, StateAvailable, 1, 1, 1},
      {2, Verdict::Changed, StateAvailable, StateAvailable, 1, 1, 0},
      {3, Verdict::Same, StateAvailable, StateAvailable, 2, 3, 1},
      {4, Verdict::Changed, StateAvailable, StateAvailable, 2, 2, 0},
      {5, Verdict::Appeared, StateUnavailable, StateAvailable, 0, 1, 0},
      {6, Verdict::Vanished, StateAvailable, StateFailed, 1, 0, 0},
      {7, Verdict::Absent, StateUnavailable, StateFailed, 0, 0, 0},
      {8, Verdict::Absent, StateNotCollected, StateNotCollected, 0, 0, 0},
  };
  ASSERT_EQ(got.Signals.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got.Signals[i], want[i])
        << "type " << i + 1 << ": " << VerdictName(got.Signals[i].Verdict);
  }
  // Same counts types 1 and 3, changed 2 and 4, appeared 5, vanished 6, and absent 7 and 8.
  EXPECT_EQ(got.Summary, (ComparisonSummary{2, 2, 1, 1, 2}));
  EXPECT_TRUE(got.SamePlatform);
  EXPECT_TRUE(got.SameArchitecture);
  // Swapping the sides swaps appeared and vanished, and nothing else.
  const Comparison back = Compare(after, before);
  // Indices 4 and 5 hold types 5 and 6, because entries follow the known-type order rather than
  // each fingerprint's list.
  EXPECT_EQ(back.Signals[4].Verdict, Verdict::Vanished);
  EXPECT_EQ(back.Signals[5].Verdict, Verdict::Appeared);
  EXPECT_EQ(back.Summary, (ComparisonSummary{2, 2, 1, 1, 2}));
}

// Index 2 is type 3 even though each fingerprint lists only that type, since every known type gets
// an entry. {9,2,9} is not strictly increasing, so the sorted-copy path runs and finds 9 in
// common.
TEST(CompareTest, DigestsAreComparedAsSets) {
  // Not canonical: out of order and repeated. The shared count is one, the argument is unchanged.
  const Fingerprint before = Machine({{3, StateAvailable, {Filled(9), Filled(2), Filled(9)}}});
  const Fingerprint copy = before;
  const Fingerprint after = Machine({{3, StateAvailable, {Filled(9)}}});
  const Comparison got = Compare(before, after);
  EXPECT_EQ(got.Signals[2].Verdict, Verdict::Same);
  EXPECT_EQ(got.Signals[2].Shared, 1u);
  // Holds because the unsorted path sorts copies, never the fingerprint's own vectors.
  EXPECT_EQ(before, copy);
}

TEST(CompareTest, VerdictNames) {
  EXPECT_EQ(VerdictName(Verdict::Same), "same");
  EXPECT_EQ(VerdictName(Verdict::Changed), "changed");
  EXPECT_EQ(VerdictName(Verdict::Appeared), "appeared");
  EXPECT_EQ(VerdictName(Verdict::Vanished), "vanished");
  EXPECT_EQ(VerdictName(Verdict::Absent), "absent");
}

// n signals of types 1.. the same, then the given verdict for the type that follows.
Comparison With(std::size_t same, SignalType other, Verdict verdict) {
  // Only the same counter of the summary is set, since Decide reads no other. Types start at 1, so
  // passing 0 as other makes every type past the same ones absent.
  Comparison c;
  c.SamePlatform = c.SameArchitecture = true;
  for (SignalType type = 1; type <= 8; ++type) {
    SignalComparison s;
    s.Type = type;
    // The same range wins over other, so other must be above same to take effect.
    s.Verdict = type <= same ? Verdict::Same : type == other ? verdict : Verdict::Absent;
    c.Signals.push_back(s);
  }
  c.Summary.Same = same;
  return c;
}

TEST(DecideTest, PolicyEdges) {
  struct Case {
    std::string name;
    Comparison comparison;
    Policy policy;
    Decision want;
  };
  // All eight are the same, so the only check that can refuse is platform or architecture.
  Comparison other_platform = With(8, 0, Verdict::Absent);
  other_platform.SamePlatform = false;
  Comparison other_architecture = With(8, 0, Verdict::Absent);
  other_architecture.SameArchitecture = false;
  // Policy initializers are the minimum, then the guarded types. The refusal for type 8 relies on
  // type 8 being one of the default guarded types; vanished and appeared on that type still pass,
  // because only changed is refused.
  const std::vector<Case> cases = {
      {"exactly the minimum",
       With(2, 0, Verdict::Absent),
       DefaultPolicy(),
       {true, "2 signals the same"}},
      {"one short of it",
       With(1, 0, Verdict::Absent),
       DefaultPolicy(),
       {false, "only 1 signal the same, at least 2 needed"}},
      {"none the same, none needed",
       With(0, 0, Verdict::Absent),
       Policy{0, {}},
       {true, "0 signals the same"}},
      {"guarded type changed",
       With(7, 8, Verdict::Changed),
       DefaultPolicy(),
       {false, "signal 8 changed"}},
      {"guarded type vanished",
       With(7, 8, Verdict::Vanished),
       DefaultPolicy(),
       {true, "7 signals the same"}},
      {"guarded type appeared",
       With(7, 8, Verdict::Appeared),
       DefaultPolicy(),
       {true, "7 signals the same"}},
      {"unguarded type changed",
       With(3, 4, Verdict::Changed),
       DefaultPolicy(),
       {true, "3 signals the same"}},
      {"changed type guarded by a custom policy",
       With(3, 4, Verdict::Changed),
       Policy{1, {4}},
       {false, "signal 4 changed"}},
      {"more needed than there are",
       With(8, 0, Verdict::Absent),
       Policy{9, {}},
       {false, "only 8 signals the same, at least 9 needed"}},
      {"other platform", other_platform, DefaultPolicy(), {false, "platform codes differ"}},
      {"other architecture",
       other_architecture,
       DefaultPolicy(),
       {false, "architecture codes differ"}},
  };
  // The two fields are compared separately, so a failure names the case and the field that
  // differs.
  for (const Case& c : cases) {
    const Decision got = Decide(c.comparison, c.policy);
    EXPECT_EQ(got.SameMachine, c.want.SameMachine) << c.name;
    EXPECT_EQ(got.Reason, c.want.Reason) << c.name;
  }
}

TEST(DecideTest, DefaultPolicy) {
  const Policy policy = DefaultPolicy();
  EXPECT_EQ(policy.MinSame, 2u);
  EXPECT_EQ(policy.NeverChanged,
            (std::vector<SignalType>{SignalProductUUID, SignalTPMEndorsementKey}));
}

}  // namespace
}  // namespace nodestamp
