// Inventories of enrolled machines: reading them, matching fingerprints against them through an
// index, and finding the names that share an identity. Defined in src/fleet/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/error.h"
#include "domain/fingerprint/types.h"
#include "inspect/inspect.h"

namespace nodestamp {

// An inventory is a text, one fingerprint a line: a name, white space, and the fingerprint, either
// as its compact text or as the one-line JSON report of `nodestamp --full-json-output` (its "f"
// member is the fingerprint, and the whole report must be the one that fingerprint gives, byte for
// byte). Ansible's one-line output, "NAME | CHANGED | rc=0 | (stdout) FINGERPRINT", is read as
// well (also with SUCCESS, and with a " (stderr) ..." tail, which is ignored). Blank lines and
// lines whose first non-blank character is "#" are skipped. White space at the end of a line is
// ignored. A name may occur on several lines: the same machine seen at several times.

// A fingerprint with the name it was given; the name is empty for a bare fingerprint.
struct NamedFingerprint {
  std::string Name;
  DecodedFingerprint Decoded;
};

// Reads one inventory line (without its line feed). Returns nullopt for a blank or comment line;
// the error says why the line is not an inventory line, or what the decoder found wrong.
[[nodiscard]] Result<std::optional<NamedFingerprint>> ParseInventoryLine(std::string_view line);

// A line left out of an inventory or a batch of queries: its number (from 1) and the message.
struct LineProblem {
  std::size_t Line = 0;
  std::string Message;
};

struct InventoryOptions {
  // Leave out lines that are not inventory lines instead of failing on the first one.
  bool SkipInvalid = false;
  // Threads that decode lines; 0 for one per core.
  unsigned Threads = 0;
  // Called now and then while reading, with the lines and bytes read so far.
  std::function<void(std::size_t lines, std::size_t bytes)> Progress;
  // Called once every line is read, before the index is built.
  std::function<void()> Indexing;
};

// One entry of the inventory that a query was compared with, and the answer of the policy.
struct Candidate {
  std::string Name;
  std::size_t Line = 0;                // the entry's line in the inventory
  ::nodestamp::Comparison Comparison;  // the entry as old, the query as new
  ::nodestamp::Decision Decision;
};

enum class MatchOutcome : std::uint8_t {
  Matched,    // exactly one name ranks first among those the policy accepts
  NoMatch,    // the policy accepts no entry
  Ambiguous,  // several names rank first equally
};

// "match", "no match" or "ambiguous".
std::string_view MatchOutcomeName(MatchOutcome outcome);

struct MatchResult {
  MatchOutcome Outcome = MatchOutcome::NoMatch;
  // The names that rank first, one candidate each (its best entry), in the order of those
  // entries' lines: one when matched, two or more when ambiguous, none otherwise; at most as many
  // as the caller asked to list.
  std::vector<Candidate> Best;
  // How many names rank first, listed or not.
  std::size_t Tied = 0;
  // When nothing matched: the entry that came closest (ranked the same way) and why the policy
  // refused it; empty when no entry shares a digest with the query.
  std::optional<Candidate> Closest;
};

// A member of a clone group, compared with the group's first member.
struct CloneMember {
  std::string Name;
  std::size_t Line = 0;  // the first line of this name in the group
  // For every member but the first of a group judged in full: whether the policy calls it the same
  // machine as the first member (for some pair of their entries that share a digest), and the
  // reason given for the best pair.
  bool SameMachine = true;
  std::string Reason;
};

// Names that share a digest of a signal that identifies one machine.
struct CloneGroup {
  // Signal types with a digest held by two or more members, in type order; network addresses
  // appear here when shared, but never link names into a group on their own.
  std::vector<SignalType> Shared;
  // Whether the policy calls every member the same machine as the first: one machine enrolled
  // under several names. Otherwise the group is a cloned identity. False when summarized.
  bool SameMachine = false;
  // A group of more names than the shared limit is summarized: no member is judged, and Members
  // lists only the first few.
  bool Summarized = false;
  std::size_t MemberCount = 0;       // all members, listed or not
  std::vector<CloneMember> Members;  // by first line
};

// A digest of an identifying signal held by more names than the shared limit: a firmware UUID of
// a whole board family, the machine identifier of a cloned image. It links no names.
struct SharedIdentifier {
  SignalType Type = 0;
  Digest Value;
  std::size_t Names = 0;           // names that hold it
  std::vector<CloneMember> First;  // the first few of them, by first line, not judged
};

// A name on several lines that share no identifying digest with each other (a default host name
// on unrelated machines): its lines link nothing to each other.
struct ReusedName {
  std::string Name;
  std::size_t FirstLine = 0;
  std::size_t Lines = 0;
};

struct CloneOptions {
  // A digest held by more names than this is a shared identifier; a group of more names is
  // summarized.
  std::size_t SharedLimit = 50;
  // Judge and list every member of every group, however large.
  bool AllMembers = false;
  // How many names a shared identifier or a summarized group lists.
  std::size_t Listed = 5;
};

struct CloneReport {
  std::vector<CloneGroup> Groups;                   // by first line
  std::vector<SharedIdentifier> SharedIdentifiers;  // by type, then by first holder's line
  std::vector<ReusedName> ReusedNames;              // by first line
};

// The signal types whose shared digests make a clone group: all but the network addresses.
bool IdentifiesOneMachine(SignalType type);

// A decoded inventory and its index from (signal type, digest) to the entries that hold it.
class Inventory {
 public:
  Inventory();
  Inventory(Inventory&&) noexcept;
  Inventory& operator=(Inventory&&) noexcept;
  ~Inventory();

  // Reads an inventory from a stream, decoding lines in parallel. source names the stream in
  // messages, which read "SOURCE:LINE: message".
  [[nodiscard]] static Result<Inventory> Read(std::FILE* stream, std::string_view source,
                                              const InventoryOptions& options = {});

  // Reads an inventory held in memory.
  [[nodiscard]] static Result<Inventory> Parse(std::string_view text, std::string_view source,
                                               const InventoryOptions& options = {});

  // How many entries (fingerprint lines) and how many distinct names.
  std::size_t EntryCount() const;
  std::size_t NameCount() const;

  // The lines left out under SkipInvalid, in line order.
  const std::vector<LineProblem>& Skipped() const;

  // One entry, by its number in line order from 0.
  std::string_view EntryName(std::size_t entry) const;
  std::size_t EntryLine(std::size_t entry) const;
  Fingerprint EntryFingerprint(std::size_t entry) const;

  // The entries of one name, in line order; names are numbered from 0 in the order of their first
  // lines. The lists of all names are made once, on the first call; safe to call from several
  // threads at once.
  std::span<const std::uint32_t> NameEntries(std::size_t name) const;

  // Matches a fingerprint against every entry under the policy, with exactly the answer that
  // comparing it with each entry gives, at a cost that follows the query's digests and the size
  // of the answer, not the number of entries that share a widely held digest. A name's rank is
  // that of its best accepted entry: more signals the same first, then fewer changed, then the
  // later line. At most list_limit of the names that rank first are listed in Best; Tied counts
  // them all. Safe to call from several threads at once.
  MatchResult Match(const Fingerprint& query, const Policy& policy,
                    std::size_t list_limit = std::numeric_limits<std::size_t>::max()) const;

  // Match over the entries of this inventory and of cold taken together, for a policy that wants
  // a signal the same, where this one holds every entry that holds any of the query's digests held
  // by more than 16 of its entries, and cold every entry that holds any other of its digests, none
  // of which more than 16 entries hold in all (fleet/candidates.h). Entries are one when their
  // lines are.
  MatchResult MatchWith(const Inventory& cold, const Fingerprint& query, const Policy& policy,
                        std::size_t list_limit = std::numeric_limits<std::size_t>::max()) const;

  // The clone groups: names linked by shared digests of identifying signals, in the order of
  // their first lines; apart from them, the digests held by too many names to link anything and
  // the names reused on unrelated machines. Only entries that share a digest are compared.
  CloneReport Clones(const Policy& policy, const CloneOptions& options = {}) const;

  // Fills an inventory entry by entry from fingerprints read elsewhere than a text
  // (fleet/builder.h).
  class Builder;

  // The inside of an inventory, for the units that make and query it.
  struct Store;

 private:
  std::unique_ptr<Store> store_;
};

}  // namespace nodestamp
