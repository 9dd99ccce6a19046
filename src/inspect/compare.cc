// Comparing two fingerprints and deciding under a policy whether they come from one machine.
#include <algorithm>
#include <functional>
#include <string>

#include "domain/fingerprint/types.h"
#include "inspect/inspect.h"

namespace nodestamp {
namespace {

// The signal of the given type, or nullptr when the fingerprint has none.
const Signal* Find(const Fingerprint& fingerprint, SignalType type) {
  // Returns the first entry of the type; any later entry of the same type is never compared.
  for (const Signal& signal : fingerprint.Signals) {
    if (signal.Type == type) return &signal;
  }
  return nullptr;
}

// Works on a copy, so the fingerprint itself keeps its order. For example {9,2,9} sorts to
// {2,9,9}, and unique plus erase leave {2,9}.
std::vector<Digest> SortedUnique(const std::vector<Digest>& values) {
  std::vector<Digest> out = values;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Looks for the first pair whose left value is at least its right one. Finding none means the
// values are strictly increasing, that is sorted with no repeats; an empty or one-element list
// passes.
bool IsSortedUnique(const std::vector<Digest>& values) {
  return std::adjacent_find(values.begin(), values.end(), std::greater_equal<>()) == values.end();
}

// The number of digests two sorted lists without repeats have in common.
std::size_t CountCommon(const std::vector<Digest>& a, const std::vector<Digest>& b) {
  // Walks both lists in one merge pass, advancing the smaller side. For example {3,4} and {4,5,7}
  // give 1. Unsorted input or repeats give a wrong count.
  std::size_t common = 0;
  for (auto x = a.begin(), y = b.begin(); x != a.end() && y != b.end();) {
    if (*x < *y) {
      ++x;
    } else if (*y < *x) {
      ++y;
    } else {
      ++common;
      ++x;
      ++y;
    }
  }
  return common;
}

SignalComparison CompareSignal(SignalType type, const Signal* before, const Signal* after) {
  SignalComparison out;
  out.Type = type;
  // Only an available signal counts as present: a missing signal and one in any other state are
  // treated alike. A missing side keeps the default state and a count of zero.
  const bool had = before != nullptr && before->State == StateAvailable;
  const bool has = after != nullptr && after->State == StateAvailable;
  if (before != nullptr) {
    out.OldState = before->State;
    out.OldValues = before->Values.size();
  }
  if (after != nullptr) {
    out.NewState = after->State;
    out.NewValues = after->Values.size();
  }
  if (had && has) {
    // Canonical signals are sorted already; any other caller's values are sorted in copies.
    if (IsSortedUnique(before->Values) && IsSortedUnique(after->Values)) {
      out.Shared = CountCommon(before->Values, after->Values);
    } else {
      out.Shared = CountCommon(SortedUnique(before->Values), SortedUnique(after->Values));
    }
    // A single shared digest is enough, so a machine that gains or loses a disk still reads as the
    // same.
    out.Verdict = out.Shared > 0 ? Verdict::Same : Verdict::Changed;
  } else if (has) {
    out.Verdict = Verdict::Appeared;
  } else if (had) {
    out.Verdict = Verdict::Vanished;
  } else {
    // Covers both a type missing from both lists and one that was never available on either side.
    out.Verdict = Verdict::Absent;
  }
  return out;
}

// For example 1 gives "1 signal" and 2 gives "2 signals".
std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Same:
      return "same";
    case Verdict::Changed:
      return "changed";
    case Verdict::Appeared:
      return "appeared";
    case Verdict::Vanished:
      return "vanished";
    case Verdict::Absent:
      return "absent";
  }
  // Reached only for a value outside the enum's cases.
  return "absent";
}

void ComparisonSummary::Add(::nodestamp::Verdict verdict) {
  switch (verdict) {
    case Verdict::Same:
      ++Same;
      break;
    case Verdict::Changed:
      ++Changed;
      break;
    case Verdict::Appeared:
      ++Appeared;
      break;
    case Verdict::Vanished:
      ++Vanished;
      break;
    case Verdict::Absent:
      ++Absent;
      break;
  }
}

// Produces one entry per known type, in the known list's order, whatever the fingerprints hold;
// entries whose type is not in that list are ignored. The known list is built once, on the first
// call.
Comparison Compare(const Fingerprint& before, const Fingerprint& after) {
  Comparison out;
  out.SamePlatform = before.Platform == after.Platform;
  out.SameArchitecture = before.Architecture == after.Architecture;
  static const std::vector<SignalType> kKnown = KnownSignalTypes();
  out.Signals.reserve(kKnown.size());
  for (SignalType type : kKnown) {
    const SignalComparison signal = CompareSignal(type, Find(before, type), Find(after, type));
    out.Summary.Add(signal.Verdict);
    out.Signals.push_back(signal);
  }
  return out;
}

Policy DefaultPolicy() { return Policy{}; }

// Checks run in a fixed order, and the first failure gives the reason: platform, then
// architecture, then a guarded type that changed, then the count of same signals. A guarded type
// that vanished or appeared does not refuse.
Decision Decide(const Comparison& comparison, const Policy& policy) {
  if (!comparison.SamePlatform) return {false, "platform codes differ"};
  if (!comparison.SameArchitecture) return {false, "architecture codes differ"};
  for (const SignalComparison& signal : comparison.Signals) {
    const bool guarded = std::find(policy.NeverChanged.begin(), policy.NeverChanged.end(),
                                   signal.Type) != policy.NeverChanged.end();
    if (guarded && signal.Verdict == Verdict::Changed) {
      return {false, "signal " + std::to_string(signal.Type) + " changed"};
    }
  }
  const std::string same = Plural(comparison.Summary.Same, "signal", "signals") + " the same";
  // For example, with one signal the same and a minimum of 2, the reason reads "only 1 signal the
  // same, at least 2 needed".
  if (comparison.Summary.Same < policy.MinSame) {
    return {false, "only " + same + ", at least " + std::to_string(policy.MinSame) + " needed"};
  }
  return {true, same};
}

}  // namespace nodestamp
