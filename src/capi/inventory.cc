// Inventories in the C interface: a thin shell over the fleet's Inventory. Inventories are read,
// queries read (fleet::ReadQuery) and matched, and clones found by the same calls as in
// nodestamp-inspect, so every answer is the program's; only the program's match stops listing the
// names of an ambiguous answer at ten, where the library lists them all. This unit checks
// pointers, copies results into handles that own them, and turns errors and exceptions into a
// nodestamp_error. A match and a clone list are built complete before they are handed out and
// never change, so any thread may read them.
#include "fleet/inventory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capi/handles.h"
#include "fleet/line.h"
#include "inspect/inspect.h"

// Owns the Inventory read by nodestamp_inventory_read or nodestamp_inventory_parse; the match and
// clone calls only read it.
struct nodestamp_inventory {
  nodestamp::Inventory inventory;
};

// Names and comparisons handed out by the accessors point into this object and stay valid until
// nodestamp_match_free.
struct nodestamp_match {
  nodestamp::MatchResult result;
  std::optional<nodestamp_comparison> comparison;  // of the first best, else of the closest
};

// Holds the three lists of a CloneReport moved in whole; strings the accessors return point into
// them until nodestamp_clones_free.
struct nodestamp_clones {
  std::vector<nodestamp::CloneGroup> groups;
  std::vector<nodestamp::SharedIdentifier> shared;
  std::vector<nodestamp::ReusedName> reused;
};

namespace {

using nodestamp::capi::Fail;
using nodestamp::capi::Guard;

// The options of the flags, or nullopt for an unknown flag.
std::optional<nodestamp::InventoryOptions> OptionsOf(unsigned flags) {
  // Any bit other than NODESTAMP_SKIP_INVALID refuses the whole call instead of being ignored; the
  // tests' flag value 2 is refused this way.
  if ((flags & ~NODESTAMP_SKIP_INVALID) != 0) return std::nullopt;
  nodestamp::InventoryOptions options;
  options.SkipInvalid = (flags & NODESTAMP_SKIP_INVALID) != 0;
  return options;
}

// Hands a read inventory to the caller, or its error.
int Deliver(nodestamp::Result<nodestamp::Inventory> read, nodestamp_inventory** inventory,
            nodestamp_error** error) {
  // For a bad line the message already names the source and line, as in "inventory:2: ...", and is
  // passed on unchanged; *inventory stays NULL as the caller set it.
  if (!read) return Fail(error, read.error().message());
  *inventory = new nodestamp_inventory{std::move(*read)};
  return 0;
}

// Null for a NULL handle or an index past the end, so every accessor below can fall back to its
// NULL, 0 or -1 answer without further checks.
const nodestamp::CloneGroup* GroupAt(const nodestamp_clones* clones, std::size_t group) {
  if (clones == nullptr || group >= clones->groups.size()) return nullptr;
  return &clones->groups[group];
}

// A member is found only through a valid group, so a non-null result also proves the group index
// is in range.
const nodestamp::CloneMember* MemberAt(const nodestamp_clones* clones, std::size_t group,
                                       std::size_t member) {
  const nodestamp::CloneGroup* g = GroupAt(clones, group);
  if (g == nullptr || member >= g->Members.size()) return nullptr;
  return &g->Members[member];
}

const nodestamp::SharedIdentifier* SharedAt(const nodestamp_clones* clones,
                                            std::size_t identifier) {
  if (clones == nullptr || identifier >= clones->shared.size()) return nullptr;
  return &clones->shared[identifier];
}

// First holds only the holders that are listed, not all of them; an index at or past its size
// gives NULL even when Names is larger.
const nodestamp::CloneMember* HolderAt(const nodestamp_clones* clones, std::size_t identifier,
                                       std::size_t index) {
  const nodestamp::SharedIdentifier* s = SharedAt(clones, identifier);
  if (s == nullptr || index >= s->First.size()) return nullptr;
  return &s->First[index];
}

const nodestamp::ReusedName* ReusedAt(const nodestamp_clones* clones, std::size_t index) {
  if (clones == nullptr || index >= clones->reused.size()) return nullptr;
  return &clones->reused[index];
}

}  // namespace

extern "C" {

// The out pointer is checked first because it cannot be cleared when NULL; it is then set to NULL
// so every later failure leaves the caller with no handle.
int nodestamp_inventory_read(const char* path, unsigned flags, nodestamp_inventory** inventory,
                             nodestamp_error** error) {
  return Guard(error, [&] {
    if (inventory == nullptr) return Fail(error, "inventory is NULL");
    *inventory = nullptr;
    if (path == nullptr) return Fail(error, "path is NULL");
    const auto options = OptionsOf(flags);
    if (!options) return Fail(error, "unknown flags");
    // Binary mode leaves line endings to Inventory::Read. A failure reports errno's text, e.g.
    // "cannot open /nonexistent/inventory: No such file or directory".
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
      return Fail(error, std::string("cannot open ") + path + ": " + std::strerror(errno));
    }
    auto read = nodestamp::Inventory::Read(file, path, *options);
    // The file is closed once Read returns, before its result is delivered, whether or not the
    // read succeeded.
    std::fclose(file);
    return Deliver(std::move(read), inventory, error);
  });
}

int nodestamp_inventory_parse(const char* text, size_t length, unsigned flags,
                              nodestamp_inventory** inventory, nodestamp_error** error) {
  return Guard(error, [&] {
    if (inventory == nullptr) return Fail(error, "inventory is NULL");
    *inventory = nullptr;
    // NULL with length 0 is read as empty text, which makes an inventory with no entries; NULL
    // with any other length is refused.
    if (text == nullptr && length != 0) return Fail(error, "text is NULL");
    const auto options = OptionsOf(flags);
    if (!options) return Fail(error, "unknown flags");
    const std::string_view view(text == nullptr ? "" : text, length);
    // "inventory" is the source name in error messages, so a bad second line gives "inventory:2:
    // ...".
    return Deliver(nodestamp::Inventory::Parse(view, "inventory", *options), inventory, error);
  });
}

// A NULL handle counts as empty.
size_t nodestamp_inventory_entry_count(const nodestamp_inventory* inventory) {
  return inventory == nullptr ? 0 : inventory->inventory.EntryCount();
}

// Counts the lines Skipped() recorded; in the tests one bad line read with NODESTAMP_SKIP_INVALID
// counts 1.
size_t nodestamp_inventory_skipped_count(const nodestamp_inventory* inventory) {
  return inventory == nullptr ? 0 : inventory->inventory.Skipped().size();
}

// Deleting NULL does nothing, so freeing NULL is allowed.
void nodestamp_inventory_free(nodestamp_inventory* inventory) { delete inventory; }

// Checks run in a fixed order: out pointer, inventory, query text, then the parsed query. The
// first failure gives the message and leaves *match NULL.
int nodestamp_inventory_match(const nodestamp_inventory* inventory, const char* query,
                              size_t length, const nodestamp_policy* policy,
                              nodestamp_match** match, nodestamp_error** error) {
  return Guard(error, [&] {
    if (match == nullptr) return Fail(error, "match is NULL");
    *match = nullptr;
    if (inventory == nullptr) return Fail(error, "inventory is NULL");
    if (query == nullptr && length != 0) return Fail(error, "query is NULL");
    // ReadQuery gets the whole query. It can fail outright, for example on a line over 1 MiB or a
    // damaged compact text. It can also read no fingerprint at all, as with a comment line.
    auto parsed =
        nodestamp::fleet::ReadQuery(std::string_view(query == nullptr ? "" : query, length));
    if (!parsed) return Fail(error, parsed.error().message());
    if (!*parsed) return Fail(error, "no fingerprint");
    // Held in a unique_ptr so that an exception from Match or MakeComparison frees it before Guard
    // reports the error; the caller gets it only once it is complete.
    auto made = std::make_unique<nodestamp_match>();
    // With a policy handle, this use freezes it, so later setters on that handle are refused.
    made->result = inventory->inventory.Match((*parsed)->Decoded.Fingerprint,
                                              nodestamp::capi::UsePolicy(policy));
    // With neither a best nor a closest entry, as when the inventory is empty, comparison stays
    // empty and nodestamp_match_comparison returns NULL.
    if (!made->result.Best.empty()) {
      made->comparison = nodestamp::capi::MakeComparison(made->result.Best.front());
    } else if (made->result.Closest) {
      made->comparison = nodestamp::capi::MakeComparison(*made->result.Closest);
    }
    *match = made.release();
    return 0;
  });
}

// -1 stands for a NULL handle and for any outcome outside the three known ones.
int nodestamp_match_outcome(const nodestamp_match* match) {
  if (match == nullptr) return -1;
  switch (match->result.Outcome) {
    case nodestamp::MatchOutcome::Matched:
      return NODESTAMP_MATCHED;
    case nodestamp::MatchOutcome::Ambiguous:
      return NODESTAMP_AMBIGUOUS;
    case nodestamp::MatchOutcome::NoMatch:
      return NODESTAMP_NO_MATCH;
  }
  return -1;
}

// In the tests Best holds one name for a match, every tied name for an ambiguous answer and none
// for no match; the closest entry is read separately.
size_t nodestamp_match_name_count(const nodestamp_match* match) {
  return match == nullptr ? 0 : match->result.Best.size();
}

// The pointer lives as long as the handle; an index at or past the count gives NULL.
const char* nodestamp_match_name(const nodestamp_match* match, size_t index) {
  if (match == nullptr || index >= match->result.Best.size()) return nullptr;
  return match->result.Best[index].Name.c_str();
}

// Lines count from 1 and include comment and blank lines; 0 means no such entry.
size_t nodestamp_match_line(const nodestamp_match* match, size_t index) {
  if (match == nullptr || index >= match->result.Best.size()) return 0;
  return match->result.Best[index].Line;
}

const nodestamp_comparison* nodestamp_match_comparison(const nodestamp_match* match) {
  if (match == nullptr || !match->comparison) return nullptr;
  return &*match->comparison;
}

// NULL when the result has no closest entry.
const char* nodestamp_match_closest_name(const nodestamp_match* match) {
  if (match == nullptr || !match->result.Closest) return nullptr;
  return match->result.Closest->Name.c_str();
}

size_t nodestamp_match_closest_line(const nodestamp_match* match) {
  if (match == nullptr || !match->result.Closest) return 0;
  return match->result.Closest->Line;
}

void nodestamp_match_free(nodestamp_match* match) { delete match; }

// Follows the pattern of nodestamp_inventory_match: out pointer cleared first, then the report
// built and handed over whole.
int nodestamp_inventory_clones(const nodestamp_inventory* inventory, const nodestamp_policy* policy,
                               nodestamp_clones** clones, nodestamp_error** error) {
  return Guard(error, [&] {
    if (clones == nullptr) return Fail(error, "clones is NULL");
    *clones = nullptr;
    if (inventory == nullptr) return Fail(error, "inventory is NULL");
    nodestamp::CloneReport report = inventory->inventory.Clones(nodestamp::capi::UsePolicy(policy));
    *clones = new nodestamp_clones{std::move(report.Groups), std::move(report.SharedIdentifiers),
                                   std::move(report.ReusedNames)};
    return 0;
  });
}

size_t nodestamp_clones_group_count(const nodestamp_clones* clones) {
  return clones == nullptr ? 0 : clones->groups.size();
}

// Three-valued: -1 for a bad handle or group index, otherwise 1 or 0.
int nodestamp_clones_same_machine(const nodestamp_clones* clones, size_t group) {
  const nodestamp::CloneGroup* g = GroupAt(clones, group);
  return g == nullptr ? -1 : (g->SameMachine ? 1 : 0);
}

size_t nodestamp_clones_shared_count(const nodestamp_clones* clones, size_t group) {
  const nodestamp::CloneGroup* g = GroupAt(clones, group);
  return g == nullptr ? 0 : g->Shared.size();
}

// 0 for a bad handle or index; the tests' signal types run from 1 to 8, so 0 names none.
unsigned nodestamp_clones_shared_type(const nodestamp_clones* clones, size_t group, size_t index) {
  const nodestamp::CloneGroup* g = GroupAt(clones, group);
  return g == nullptr || index >= g->Shared.size() ? 0 : g->Shared[index];
}

// The listed members only; in a summarized group this is fewer than nodestamp_clones_member_total.
size_t nodestamp_clones_member_count(const nodestamp_clones* clones, size_t group) {
  const nodestamp::CloneGroup* g = GroupAt(clones, group);
  return g == nullptr ? 0 : g->Members.size();
}

const char* nodestamp_clones_member_name(const nodestamp_clones* clones, size_t group,
                                         size_t member) {
  const nodestamp::CloneMember* m = MemberAt(clones, group, member);
  return m == nullptr ? nullptr : m->Name.c_str();
}

size_t nodestamp_clones_member_line(const nodestamp_clones* clones, size_t group, size_t member) {
  const nodestamp::CloneMember* m = MemberAt(clones, group, member);
  return m == nullptr ? 0 : m->Line;
}

int nodestamp_clones_member_same_machine(const nodestamp_clones* clones, size_t group,
                                         size_t member) {
  const nodestamp::CloneMember* m = MemberAt(clones, group, member);
  // Member 0 is the group's first member, which the others are judged against, so it has no
  // verdict. No member of a summarized group is judged. Both give -1. MemberAt succeeding means
  // groups[group] is in range.
  if (m == nullptr || member == 0 || clones->groups[group].Summarized) return -1;
  return m->SameMachine ? 1 : 0;
}

const char* nodestamp_clones_member_reason(const nodestamp_clones* clones, size_t group,
                                           size_t member) {
  const nodestamp::CloneMember* m = MemberAt(clones, group, member);
  // Same rule as nodestamp_clones_member_same_machine, with NULL in place of -1.
  if (m == nullptr || member == 0 || clones->groups[group].Summarized) return nullptr;
  return m->Reason.c_str();
}

int nodestamp_clones_summarized(const nodestamp_clones* clones, size_t group) {
  const nodestamp::CloneGroup* g = GroupAt(clones, group);
  return g == nullptr ? -1 : (g->Summarized ? 1 : 0);
}

// Counts every member, listed or not; 60 in the test of a large chained group.
size_t nodestamp_clones_member_total(const nodestamp_clones* clones, size_t group) {
  const nodestamp::CloneGroup* g = GroupAt(clones, group);
  return g == nullptr ? 0 : g->MemberCount;
}

size_t nodestamp_clones_shared_identifier_count(const nodestamp_clones* clones) {
  return clones == nullptr ? 0 : clones->shared.size();
}

unsigned nodestamp_clones_shared_identifier_type(const nodestamp_clones* clones,
                                                 size_t identifier) {
  const nodestamp::SharedIdentifier* s = SharedAt(clones, identifier);
  return s == nullptr ? 0 : s->Type;
}

// Names counts every holder, while listed counts First; the difference is the program's "and N
// more", e.g. 60 names with 5 listed gives "and 55 more".
size_t nodestamp_clones_shared_identifier_names(const nodestamp_clones* clones, size_t identifier) {
  const nodestamp::SharedIdentifier* s = SharedAt(clones, identifier);
  return s == nullptr ? 0 : s->Names;
}

size_t nodestamp_clones_shared_identifier_listed(const nodestamp_clones* clones,
                                                 size_t identifier) {
  const nodestamp::SharedIdentifier* s = SharedAt(clones, identifier);
  return s == nullptr ? 0 : s->First.size();
}

const char* nodestamp_clones_shared_identifier_name(const nodestamp_clones* clones,
                                                    size_t identifier, size_t index) {
  const nodestamp::CloneMember* m = HolderAt(clones, identifier, index);
  return m == nullptr ? nullptr : m->Name.c_str();
}

size_t nodestamp_clones_shared_identifier_line(const nodestamp_clones* clones, size_t identifier,
                                               size_t index) {
  const nodestamp::CloneMember* m = HolderAt(clones, identifier, index);
  return m == nullptr ? 0 : m->Line;
}

size_t nodestamp_clones_reused_name_count(const nodestamp_clones* clones) {
  return clones == nullptr ? 0 : clones->reused.size();
}

const char* nodestamp_clones_reused_name(const nodestamp_clones* clones, size_t index) {
  const nodestamp::ReusedName* r = ReusedAt(clones, index);
  return r == nullptr ? nullptr : r->Name.c_str();
}

size_t nodestamp_clones_reused_name_line(const nodestamp_clones* clones, size_t index) {
  const nodestamp::ReusedName* r = ReusedAt(clones, index);
  return r == nullptr ? 0 : r->FirstLine;
}

// Lines counts the entries that carry the name, while FirstLine is where the first of them is.
size_t nodestamp_clones_reused_name_lines(const nodestamp_clones* clones, size_t index) {
  const nodestamp::ReusedName* r = ReusedAt(clones, index);
  return r == nullptr ? 0 : r->Lines;
}

// NULL is accepted, as for the other free functions.
void nodestamp_clones_free(nodestamp_clones* clones) { delete clones; }

}  // extern "C"
