// The inventory commands of nodestamp-inspect: match (which enrolled machine each fingerprint
// comes from) and clones (names that share an identity).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/inspect.h"

namespace nodestamp::inspectcmd {

struct FleetArguments {
  bool json = false;
  bool skip_invalid = false;
  Policy policy = DefaultPolicy();
  std::vector<std::string_view> operands;  // INVENTORY, then match's queries
  CloneOptions clones;                     // clones only
};

// The names an ambiguous answer of match lists; the rest are counted.
inline constexpr std::size_t kMatchListed = 10;

// An INVENTORY of "-" is read from in.

// match: 0 when every query matched exactly one name, 1 when one matched none or several, 2 on
// trouble. Queries are the operands after the inventory, or the lines of in when there is none.
int RunMatch(const FleetArguments& args, std::FILE* in, std::FILE* out, std::FILE* err);

// clones: 0 when there is neither a group nor a shared identifier, 1 when there is one or more,
// 2 on trouble.
int RunClones(const FleetArguments& args, std::FILE* in, std::FILE* out, std::FILE* err);

// The objects clones --json prints for a report, in its order, each with its line feed.
std::vector<std::string> ClonesJSON(const CloneReport& report);

}  // namespace nodestamp::inspectcmd
