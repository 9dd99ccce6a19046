// A fleet at a glance: the counts behind nodestamp-inspect summary, made from a decoded inventory
// and what the clone search found in it. Pure aggregation over plain data, no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "domain/fingerprint/types.h"
#include "fleet/inventory.h"
#include "inspect/inspect.h"

namespace nodestamp::fleet {

// How many names ended in each collection state of one signal.
struct StateCounts {
  std::size_t Available = 0;
  std::size_t Unavailable = 0;
  std::size_t Failed = 0;
  std::size_t NotCollected = 0;  // also a signal type missing from the fingerprint

  friend bool operator==(const StateCounts&, const StateCounts&) = default;
};

// How many resighted names got each verdict for one signal.
using VerdictCounts = ComparisonSummary;

// A clone group as the summary shows it: what its members share and who the first ones are.
struct GroupOutline {
  std::vector<SignalType> Shared;  // in type order
  bool SameMachine = false;        // one machine under several names, not a cloned identity
  std::size_t Members = 0;
  std::vector<std::string> FirstNames;  // at most kFirstNames, by first line

  friend bool operator==(const GroupOutline&, const GroupOutline&) = default;
};

// A shared identifier as the summary shows it: a digest held by so many names that it identifies
// none of them (a template's machine identifier, a hypervisor's fixed serial).
struct SharedIdentifierOutline {
  SignalType Type = 0;
  std::string Digest;  // hexadecimal
  std::size_t Names = 0;
  std::vector<std::string> FirstNames;  // at most kFirstNames

  friend bool operator==(const SharedIdentifierOutline&, const SharedIdentifierOutline&) = default;
};

// What the clone search found, in its own order.
struct CloneFindings {
  std::vector<GroupOutline> Groups;
  std::vector<SharedIdentifierOutline> Shared;
};

inline constexpr std::size_t kFirstNames = 3;  // names kept per group or shared identifier
inline constexpr std::size_t kTopItems = 20;   // groups and shared identifiers kept, largest first

struct Summary {
  std::size_t Lines = 0;  // fingerprint lines
  std::size_t Names = 0;
  // Counts of names by the platform and architecture code of their last line.
  std::map<Platform, std::size_t> Platforms;
  std::map<Architecture, std::size_t> Architectures;
  // By signal type, 1 to 8 (index 0 unused): the states of each name's last line.
  std::array<StateCounts, 9> Signals{};
  // Names seen on more than one line, and by signal type the verdicts of comparing each such
  // name's first line (old) with its last (new).
  std::size_t Resighted = 0;
  std::array<VerdictCounts, 9> Verdicts{};
  // All clone groups and shared identifiers found, and the largest of each (at most kTopItems,
  // most names first, ties in the order found).
  std::size_t CloneGroups = 0;
  std::size_t ClonedIdentities = 0;  // groups that are not one machine under several names
  std::size_t SharedIdentifiers = 0;
  std::vector<GroupOutline> TopGroups;
  std::vector<SharedIdentifierOutline> TopShared;

  friend bool operator==(const Summary&, const Summary&) = default;
};

// Runs the inventory's clone search under the policy and options and keeps what the summary shows
// of it.
CloneFindings FindClones(const Inventory& inventory, const Policy& policy,
                         const CloneOptions& options = {});

// Counts the inventory without its clones: lines; names, and by their last line their platforms,
// architectures and signal states; and for names seen more than once the verdicts of their first
// line against their last. The work is cut into threads parts, or for 0 into one part a core
// (fewer for a small inventory), and shared by as many threads.
Summary CountInventory(const Inventory& inventory, unsigned threads = 0);

// Adds the clone findings' totals and largest items to a summary.
void AddClones(Summary& summary, const CloneFindings& findings);

// The whole summary: the clone search runs beside the counting, on its own thread.
Summary Summarize(const Inventory& inventory, const Policy& policy,
                  const CloneOptions& options = {});

}  // namespace nodestamp::fleet
