// The C interface over the C++ core. Each exported function is a thin shell: it checks its
// pointers, calls the same internals the programs use, and turns every Error, and every exception
// (std::bad_alloc above all), into a nodestamp_error, so nothing thrown crosses into C. Handles are
// immutable once made, which is what makes every function safe to call from many threads; the one
// exception, a policy of nodestamp_policy_new, is frozen by its first use (capi/handles.h). Text
// handed to the caller is allocated with malloc so that nodestamp_free is a plain free. The
// inventory functions are in inventory.cc.
#include <nodestamp/nodestamp.h>

#include <cstdlib>
#include <cstring>
#include <expected>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/service/report.h"
#include "application/service/service.h"
#include "capi/handles.h"
#include "composition/this_machine.h"
#include "domain/fingerprint/types.h"
#include "fleet/inventory.h"
#include "inspect/inspect.h"

namespace nodestamp::capi {
namespace {

// Handed out when even the error cannot be allocated; nodestamp_error_free leaves it alone.
nodestamp_error kOutOfMemory{"out of memory", true};

}  // namespace

// Stores a newly allocated error in *error when the caller gave a place for one, and returns -1 in
// every case so callers can write return Fail(...). If building the error or its message throws,
// the static kOutOfMemory is stored instead, and its preallocated flag keeps nodestamp_error_free
// from deleting it. With a NULL error pointer the call still fails with -1, but it reports
// nothing.
int Fail(nodestamp_error** error, std::string_view message) {
  if (error == nullptr) return -1;
  try {
    *error = new nodestamp_error{std::string(message)};
  } catch (...) {
    *error = &kOutOfMemory;
  }
  return -1;
}

// Resolves the policy that a comparison is decided by. NULL means a function-local default, which
// is built once on the first call. A caller's policy is marked frozen here, so both setters refuse
// to change it after its first use.
const Policy& UsePolicy(const nodestamp_policy* policy) {
  static const Policy kDefault = DefaultPolicy();
  if (policy == nullptr) return kDefault;
  // Once the policy is frozen, no setter can write to it again, so this acquire load lets later
  // calls skip the mutex.
  if (!policy->frozen.load(std::memory_order_acquire)) {
    // The flag is set while the mutex is held, the same mutex the setters hold while they check
    // the flag and write. A setter therefore either finishes its write before the freeze or sees
    // frozen and fails, and the policy read below cannot change under a comparison.
    const std::lock_guard lock(policy->mutex);
    policy->frozen.store(true, std::memory_order_release);
  }
  // The reference stays valid only while the caller's handle lives.
  return policy->policy;
}

// Brace initialisation fills the members in declaration order: the comparison first, then the
// decision.
nodestamp_comparison MakeComparison(const Candidate& candidate) {
  return {candidate.Comparison, candidate.Decision};
}

}  // namespace nodestamp::capi

namespace {

using nodestamp::capi::Fail;
using nodestamp::capi::Guard;

// Both setters return this text once a policy has been used by nodestamp_compare or was built by
// nodestamp_policy_make. The tests compare it word for word.
constexpr std::string_view kFrozen =
    "policy is already in use: make it complete with nodestamp_policy_make";

// An empty text when min_same is valid, else why not.
std::string CheckMinSame(unsigned min_same) {
  // The range is 0 to kMaxSignalType inclusive, and unsigned input cannot be negative. With
  // kMaxSignalType 8, a value of 9 gives "min_same must be from 0 to 8, not 9".
  if (min_same <= nodestamp::kMaxSignalType) return {};
  return "min_same must be from 0 to " + std::to_string(nodestamp::kMaxSignalType) + ", not " +
         std::to_string(min_same);
}

// The never-changed set of count types, each from 1 to kMaxSignalType.
std::expected<std::vector<nodestamp::SignalType>, std::string> NeverChangedSet(
    const unsigned* types, std::size_t count) {
  // NULL is allowed together with a count of zero and yields an empty set, which is how a caller
  // builds a policy with no never-changed types.
  if (types == nullptr && count != 0) return std::unexpected("types is NULL");
  std::vector<nodestamp::SignalType> set;
  set.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Type 0 is refused here, although min_same may be 0. The first bad entry rejects the whole
    // set, so for {1, 9} nothing is stored.
    if (types[i] < 1 || types[i] > nodestamp::kMaxSignalType) {
      return std::unexpected("unknown signal type: " + std::to_string(types[i]));
    }
    set.push_back(static_cast<nodestamp::SignalType>(types[i]));
  }
  return set;
}

// read applied to the policy, under its mutex while it may still be set; 0 for NULL.
template <typename Read>
auto ReadPolicy(const nodestamp_policy* policy, Read read) -> decltype(read(policy->policy)) {
  // A NULL policy gives 0 from every reader, converted to the reader's return type.
  if (policy == nullptr) return 0;
  // A frozen policy is never written again, so it is read without the lock.
  if (policy->frozen.load(std::memory_order_acquire)) return read(policy->policy);
  // Until the freeze a setter may be writing, so the read holds the mutex.
  const std::lock_guard lock(policy->mutex);
  return read(policy->policy);
}

// A malloc'd, NUL-terminated copy of text, or nullptr when memory runs out.
char* Copy(std::string_view text) {
  // One extra byte holds the terminator, so "abc" takes 4 bytes. Because the copy comes from
  // malloc, nodestamp_free can release it with free.
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  // Callers turn this NULL into an "out of memory" error or into a NULL result.
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// Looks a signal up by its position in the decoded list, not by its type. Both an out-of-range
// index and a NULL handle give nullptr, which the accessors turn into 0 or NULL.
const nodestamp::Signal* SignalAt(const nodestamp_fingerprint* fingerprint, std::size_t index) {
  if (fingerprint == nullptr) return nullptr;
  const auto& signals = fingerprint->decoded.Fingerprint.Signals;
  return index < signals.size() ? &signals[index] : nullptr;
}

// Looks a signal up by its type, not by position, using a linear scan that returns the first
// match. A type with no entry, such as 0 or 9 in the tests, gives nullptr.
const nodestamp::SignalComparison* ComparisonOf(const nodestamp_comparison* comparison,
                                                unsigned type) {
  if (comparison == nullptr) return nullptr;
  for (const auto& signal : comparison->comparison.Signals) {
    if (signal.Type == type) return &signal;
  }
  return nullptr;
}

}  // namespace

extern "C" {

const char* nodestamp_error_message(const nodestamp_error* error) {
  // NULL gives an empty literal rather than a null pointer. Otherwise the text lives as long as
  // the error.
  return error == nullptr ? "" : error->message.c_str();
}

void nodestamp_error_free(nodestamp_error* error) {
  // The static out-of-memory error is skipped here, because deleting it would free storage that
  // was never allocated.
  if (error != nullptr && !error->preallocated) delete error;
}

void nodestamp_free(void* memory) { std::free(memory); }

// The version text is a compile-time constant and must not be passed to nodestamp_free.
const char* nodestamp_version(void) { return NODESTAMP_VERSION; }

int nodestamp_generate(const unsigned char* key, size_t key_length, unsigned flags, char** text,
                       nodestamp_error** error) {
  return Guard(error, [&] {
    // *text is cleared before any other check, so every later failure leaves the caller holding
    // NULL, as GenerateTest.RefusedCalls checks.
    if (text == nullptr) return Fail(error, "text is NULL");
    *text = nullptr;
    // NULL with length 0 passes this check and reaches the core, which refuses the empty key as
    // shorter than 32 bytes. NULL with a nonzero length stops here.
    if (key == nullptr && key_length != 0) return Fail(error, "key is NULL");
    // Only the NODESTAMP_FULL_JSON_OUTPUT bit is known, so a value such as 2 is refused.
    if ((flags & ~NODESTAMP_FULL_JSON_OUTPUT) != 0) return Fail(error, "unknown flags");
    const std::span<const std::uint8_t> key_bytes(key, key_length);
    auto line = nodestamp::composition::GenerateOnThisMachine(
        (flags & NODESTAMP_FULL_JSON_OUTPUT) != 0, key_bytes);
    // The core's message is passed on unchanged.
    if (!line) return Fail(error, line.error().message());
    *text = Copy(*line);
    // If the copy fails, *text stays NULL and the call reports "out of memory".
    return *text != nullptr ? 0 : Fail(error, "out of memory");
  });
}

int nodestamp_decode(const char* text, size_t text_length, nodestamp_fingerprint** fingerprint,
                     nodestamp_error** error) {
  return Guard(error, [&] {
    if (fingerprint == nullptr) return Fail(error, "fingerprint is NULL");
    *fingerprint = nullptr;
    if (text == nullptr && text_length != 0) return Fail(error, "text is NULL");
    // Exactly text_length bytes are read, and no terminator is needed, so any bytes past that
    // length are ignored. NULL with length 0 becomes an empty view, which the decoder refuses.
    const std::string_view compact(text == nullptr ? "" : text, text_length);
    auto decoded = nodestamp::Decode(compact);
    if (!decoded) return Fail(error, decoded.error().message());
    *fingerprint = new nodestamp_fingerprint{std::string(compact), std::move(*decoded)};
    return 0;
  });
}

// Deleting NULL does nothing, so freeing a NULL handle is allowed.
void nodestamp_fingerprint_free(nodestamp_fingerprint* fingerprint) { delete fingerprint; }

// Signal types run from 1 to kMaxSignalType, so the highest type number is also the count.
unsigned nodestamp_signal_type_count(void) { return nodestamp::kMaxSignalType; }

// There is no error out-parameter here. A NULL handle, a failed marshal, any exception and a
// failed copy all give NULL. The tests show the result equals the full JSON line generated with
// the same key.
char* nodestamp_fingerprint_report(const nodestamp_fingerprint* fingerprint) {
  if (fingerprint == nullptr) return nullptr;
  try {
    // Pairs the stored compact text with the decoded hash, so the report carries the same text the
    // caller decoded.
    const nodestamp::EncodedFingerprint encoded{fingerprint->text, fingerprint->decoded.Hash};
    auto report =
        nodestamp::MarshalReport(nodestamp::toJSON(fingerprint->decoded.Fingerprint, encoded));
    return report ? Copy(*report) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

const char* nodestamp_fingerprint_text(const nodestamp_fingerprint* fingerprint) {
  // The pointer stays valid until the fingerprint is freed.
  return fingerprint == nullptr ? nullptr : fingerprint->text.c_str();
}

unsigned nodestamp_fingerprint_version(const nodestamp_fingerprint* fingerprint) {
  return fingerprint == nullptr ? 0 : fingerprint->decoded.Fingerprint.Version;
}

unsigned nodestamp_fingerprint_platform(const nodestamp_fingerprint* fingerprint) {
  return fingerprint == nullptr ? 0 : fingerprint->decoded.Fingerprint.Platform;
}

unsigned nodestamp_fingerprint_architecture(const nodestamp_fingerprint* fingerprint) {
  return fingerprint == nullptr ? 0 : fingerprint->decoded.Fingerprint.Architecture;
}

const unsigned char* nodestamp_fingerprint_hash(const nodestamp_fingerprint* fingerprint) {
  // The pointer points into the handle. The tests read NODESTAMP_HASH_SIZE bytes from it.
  return fingerprint == nullptr ? nullptr : fingerprint->decoded.Hash.data();
}

size_t nodestamp_fingerprint_signal_count(const nodestamp_fingerprint* fingerprint) {
  return fingerprint == nullptr ? 0 : fingerprint->decoded.Fingerprint.Signals.size();
}

unsigned nodestamp_fingerprint_signal_type(const nodestamp_fingerprint* fingerprint, size_t index) {
  const nodestamp::Signal* signal = SignalAt(fingerprint, index);
  // Type 0 stands for both a NULL handle and an out-of-range index.
  return signal == nullptr ? 0 : signal->Type;
}

unsigned nodestamp_fingerprint_signal_state(const nodestamp_fingerprint* fingerprint,
                                            size_t index) {
  const nodestamp::Signal* signal = SignalAt(fingerprint, index);
  return signal == nullptr ? 0 : signal->State;
}

size_t nodestamp_fingerprint_signal_digest_count(const nodestamp_fingerprint* fingerprint,
                                                 size_t index) {
  const nodestamp::Signal* signal = SignalAt(fingerprint, index);
  // An out-of-range index reads as zero digests.
  return signal == nullptr ? 0 : signal->Values.size();
}

const unsigned char* nodestamp_fingerprint_signal_digest(const nodestamp_fingerprint* fingerprint,
                                                         size_t index, size_t digest) {
  const nodestamp::Signal* signal = SignalAt(fingerprint, index);
  // Any digest index at or past the count gives NULL. Each digest returned is
  // NODESTAMP_DIGEST_SIZE bytes long, still owned by the handle.
  if (signal == nullptr || digest >= signal->Values.size()) return nullptr;
  return signal->Values[digest].bytes.data();
}

// Returns an unfrozen copy of the default policy, which the setters may change until its first
// comparison. Allocation failure gives NULL with no error object.
nodestamp_policy* nodestamp_policy_new(void) {
  try {
    auto policy = std::make_unique<nodestamp_policy>();
    policy->policy = nodestamp::DefaultPolicy();
    return policy.release();
  } catch (...) {
    return nullptr;
  }
}

int nodestamp_policy_make(unsigned min_same, const unsigned* never_changed, size_t count,
                          nodestamp_policy** policy, nodestamp_error** error) {
  return Guard(error, [&] {
    if (policy == nullptr) return Fail(error, "policy is NULL");
    *policy = nullptr;
    // min_same is checked before the types, so when both are bad the min_same message is the one
    // reported.
    if (auto checked = CheckMinSame(min_same); !checked.empty()) return Fail(error, checked);
    auto set = NeverChangedSet(never_changed, count);
    if (!set) return Fail(error, set.error());
    auto made = std::make_unique<nodestamp_policy>();
    made->policy.MinSame = min_same;
    made->policy.NeverChanged = std::move(*set);
    // The policy is frozen from the start, so both setters refuse it. The release store pairs with
    // the acquire loads in UsePolicy and ReadPolicy.
    made->frozen.store(true, std::memory_order_release);
    *policy = made.release();
    return 0;
  });
}

void nodestamp_policy_free(nodestamp_policy* policy) { delete policy; }

int nodestamp_policy_set_min_same(nodestamp_policy* policy, unsigned min_same,
                                  nodestamp_error** error) {
  return Guard(error, [&] {
    if (policy == nullptr) return Fail(error, "policy is NULL");
    // The value is validated before the lock is taken, so a bad value reports its own message even
    // on a frozen policy.
    if (auto checked = CheckMinSame(min_same); !checked.empty()) return Fail(error, checked);
    const std::lock_guard lock(policy->mutex);
    // A relaxed load is enough here because the flag is only set while this mutex is held. A
    // refused call leaves the policy exactly as it was.
    if (policy->frozen.load(std::memory_order_relaxed)) return Fail(error, kFrozen);
    policy->policy.MinSame = min_same;
    return 0;
  });
}

int nodestamp_policy_set_never_changed(nodestamp_policy* policy, const unsigned* types,
                                       size_t count, nodestamp_error** error) {
  return Guard(error, [&] {
    if (policy == nullptr) return Fail(error, "policy is NULL");
    // Validation happens before the lock, for the same reason as in the min_same setter.
    auto set = NeverChangedSet(types, count);
    if (!set) return Fail(error, set.error());
    const std::lock_guard lock(policy->mutex);
    if (policy->frozen.load(std::memory_order_relaxed)) return Fail(error, kFrozen);
    // The new set replaces the old one; it is not appended.
    policy->policy.NeverChanged = std::move(*set);
    return 0;
  });
}

unsigned nodestamp_policy_min_same(const nodestamp_policy* policy) {
  return ReadPolicy(policy, [](const nodestamp::Policy& p) { return unsigned(p.MinSame); });
}

size_t nodestamp_policy_never_changed_count(const nodestamp_policy* policy) {
  return ReadPolicy(policy, [](const nodestamp::Policy& p) { return p.NeverChanged.size(); });
}

unsigned nodestamp_policy_never_changed(const nodestamp_policy* policy, size_t index) {
  return ReadPolicy(policy, [index](const nodestamp::Policy& p) -> unsigned {
    // An out-of-range index gives 0, which is never a valid signal type.
    return index < p.NeverChanged.size() ? p.NeverChanged[index] : 0;
  });
}

const char* nodestamp_verdict_name(int verdict) {
  // Only verdict numbers from same to absent have names, so -1 and 5 give NULL.
  if (verdict < NODESTAMP_VERDICT_SAME || verdict > NODESTAMP_VERDICT_ABSENT) return nullptr;
  return nodestamp::VerdictName(static_cast<nodestamp::Verdict>(verdict)).data();
}

int nodestamp_compare(const nodestamp_fingerprint* old_fingerprint,
                      const nodestamp_fingerprint* new_fingerprint, const nodestamp_policy* policy,
                      nodestamp_comparison** comparison, nodestamp_error** error) {
  return Guard(error, [&] {
    // *comparison is cleared first, so every later failure leaves the caller holding NULL.
    if (comparison == nullptr) return Fail(error, "comparison is NULL");
    *comparison = nullptr;
    if (old_fingerprint == nullptr) return Fail(error, "old fingerprint is NULL");
    if (new_fingerprint == nullptr) return Fail(error, "new fingerprint is NULL");
    // The result is held in a unique_ptr, so an exception from Compare or Decide frees it before
    // the call fails.
    auto result = std::make_unique<nodestamp_comparison>();
    result->comparison = nodestamp::Compare(old_fingerprint->decoded.Fingerprint,
                                            new_fingerprint->decoded.Fingerprint);
    // A NULL policy means the default. A caller's policy is frozen by this call.
    result->decision = nodestamp::Decide(result->comparison, nodestamp::capi::UsePolicy(policy));
    *comparison = result.release();
    return 0;
  });
}

void nodestamp_comparison_free(nodestamp_comparison* comparison) { delete comparison; }

int nodestamp_comparison_verdict(const nodestamp_comparison* comparison, unsigned type) {
  const nodestamp::SignalComparison* signal = ComparisonOf(comparison, type);
  // -1 is kept apart from every verdict number and means no such type or a NULL handle.
  return signal == nullptr ? -1 : static_cast<int>(signal->Verdict);
}

unsigned nodestamp_comparison_old_state(const nodestamp_comparison* comparison, unsigned type) {
  const nodestamp::SignalComparison* signal = ComparisonOf(comparison, type);
  return signal == nullptr ? 0 : signal->OldState;
}

unsigned nodestamp_comparison_new_state(const nodestamp_comparison* comparison, unsigned type) {
  const nodestamp::SignalComparison* signal = ComparisonOf(comparison, type);
  return signal == nullptr ? 0 : signal->NewState;
}

size_t nodestamp_comparison_old_values(const nodestamp_comparison* comparison, unsigned type) {
  const nodestamp::SignalComparison* signal = ComparisonOf(comparison, type);
  return signal == nullptr ? 0 : signal->OldValues;
}

size_t nodestamp_comparison_new_values(const nodestamp_comparison* comparison, unsigned type) {
  const nodestamp::SignalComparison* signal = ComparisonOf(comparison, type);
  return signal == nullptr ? 0 : signal->NewValues;
}

size_t nodestamp_comparison_shared(const nodestamp_comparison* comparison, unsigned type) {
  const nodestamp::SignalComparison* signal = ComparisonOf(comparison, type);
  return signal == nullptr ? 0 : signal->Shared;
}

// Reads the count for one verdict from the comparison summary. An unknown verdict or a NULL handle
// gives 0.
size_t nodestamp_comparison_count(const nodestamp_comparison* comparison, int verdict) {
  if (comparison == nullptr) return 0;
  const nodestamp::ComparisonSummary& sum = comparison->comparison.Summary;
  switch (verdict) {
    case NODESTAMP_VERDICT_SAME:
      return sum.Same;
    case NODESTAMP_VERDICT_CHANGED:
      return sum.Changed;
    case NODESTAMP_VERDICT_APPEARED:
      return sum.Appeared;
    case NODESTAMP_VERDICT_VANISHED:
      return sum.Vanished;
    case NODESTAMP_VERDICT_ABSENT:
      return sum.Absent;
    default:
      return 0;
  }
}

int nodestamp_comparison_same_platform(const nodestamp_comparison* comparison) {
  // NULL reads as 0 (different).
  return comparison != nullptr && comparison->comparison.SamePlatform ? 1 : 0;
}

int nodestamp_comparison_same_architecture(const nodestamp_comparison* comparison) {
  return comparison != nullptr && comparison->comparison.SameArchitecture ? 1 : 0;
}

int nodestamp_comparison_same_machine(const nodestamp_comparison* comparison) {
  // This answer comes from the policy's decision, not from the per-signal verdicts, so it can be 0
  // even though the platform and architecture match.
  return comparison != nullptr && comparison->decision.SameMachine ? 1 : 0;
}

const char* nodestamp_comparison_reason(const nodestamp_comparison* comparison) {
  // The reason text is owned by the comparison handle and must not be freed on its own.
  return comparison == nullptr ? nullptr : comparison->decision.Reason.c_str();
}

}  // extern "C"
