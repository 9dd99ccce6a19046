// The inventory functions of the C interface give nodestamp-inspect's answers: each result is
// rendered as the program's text and compared with what the program prints for the same
// inventory, queries and policy, on a small fixture whose answers are also checked by hand, and on
// random inventories whose digests are drawn from small pools so that ties, refusals and clone
// groups are common.
#include <gtest/gtest.h>
#include <nodestamp/nodestamp.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capi/capi_testing.h"
#include "infrastructure/codec/codec.h"
#include "inspect/decode_testing.h"

namespace nodestamp {
namespace {

using namespace capi::testing;
using inspect::testing::Sequential;
using inspect::testing::SplitMix;

// Indexed by signal type, with index 0 empty so a type number picks its name directly; these are
// the names the program prints.
constexpr std::array<const char*, 9> kNames = {"",
                                               "product-uuid",
                                               "machine-id",
                                               "system-disk",
                                               "mac-addresses",
                                               "board-serial",
                                               "chassis-serial",
                                               "product-serial",
                                               "tpm-endorsement-key"};

// A Linux x86-64 fingerprint whose listed types are available, each with the digest
// Sequential(byte); every other type unavailable.
Fingerprint Machine(std::vector<std::pair<SignalType, std::uint8_t>> available) {
  // All eight types start unavailable, in order, so the slot of type t is Signals[t - 1]; each
  // listed type must lie from 1 to 8.
  Fingerprint fp{1, PlatformLinux, ArchitectureX8664, {}};
  for (SignalType type = 1; type <= 8; ++type) fp.Signals.push_back({type, StateUnavailable, {}});
  for (const auto& [type, byte] : available) {
    fp.Signals[type - 1] = {type, StateAvailable, {Sequential(byte)}};
  }
  return fp;
}

// Uses the real codec; value() throws if encoding fails, which fails the test.
std::string Compact(const Fingerprint& fp) { return codec::NewCodec().Encode(fp).value().Compact; }

// A scratch file holding text, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    // mkstemp replaces the X's with a unique name and creates the file. The path is kept even when
    // that fails, so the destructor still tries to remove it.
    char name[] = "/tmp/nodestamp-inventory-XXXXXX";
    const int fd = ::mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(fd);
    }
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Single-quoted for the shell.
std::string Quote(const std::string& text) {
  // Each quote becomes '\'' (close, escaped quote, reopen): it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What nodestamp-inspect prints on standard output (and, with errors, standard error too).
std::string Program(const std::string& arguments, bool errors = false) {
  // The two macros are string literals joined at compile time. Without errors, standard error is
  // discarded so only standard output is compared.
  const std::string command = NODESTAMP_EMULATOR " " NODESTAMP_INSPECT_BINARY " " + arguments +
                              (errors ? " 2>&1" : " 2>/dev/null");
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  // Reads to end of stream; if popen fails the text stays empty and the comparison that uses it
  // fails.
  while (pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    text.append(buffer, got);
  }
  if (pipe != nullptr) ::pclose(pipe);
  return text;
}

// The program's policy options for a policy of the C interface.
std::string PolicyOptions(unsigned min_same, const std::vector<unsigned>& never) {
  // E.g. min_same 2 with never {1, 8} gives "--min-same=2 --never-change=1,8"; an empty list gives
  // "--never-change=none".
  std::string options =
      std::string("--min-same=").append(std::to_string(min_same)) + " --never-change=";
  if (never.empty()) return options + "none";
  for (std::size_t i = 0; i < never.size(); ++i) {
    if (i > 0) options += ",";
    options += std::to_string(never[i]);
  }
  return options;
}

// EXPECT rather than ASSERT so the helper can still return; on failure the library's message is
// printed and the pointer is null.
PolicyPtr MakePolicy(unsigned min_same, const std::vector<unsigned>& never) {
  nodestamp_policy* policy = nullptr;
  nodestamp_error* error = nullptr;
  EXPECT_EQ(nodestamp_policy_make(min_same, never.data(), never.size(), &policy, &error), 0)
      << TakeMessage(error);
  return PolicyPtr(policy);
}

InventoryPtr Parse(const std::string& text, unsigned flags = 0) {
  nodestamp_inventory* inventory = nullptr;
  nodestamp_error* error = nullptr;
  EXPECT_EQ(nodestamp_inventory_parse(text.data(), text.size(), flags, &inventory, &error), 0)
      << TakeMessage(error);
  return InventoryPtr(inventory);
}

MatchPtr Match(const nodestamp_inventory* inventory, const std::string& query,
               const nodestamp_policy* policy) {
  nodestamp_match* match = nullptr;
  nodestamp_error* error = nullptr;
  EXPECT_EQ(
      nodestamp_inventory_match(inventory, query.data(), query.size(), policy, &match, &error), 0)
      << TakeMessage(error);
  return MatchPtr(match);
}

// One "name=verdict" pair per type, from 1 to 8, separated by single spaces.
std::string Verdicts(const nodestamp_comparison* c) {
  std::string text;
  for (unsigned type = 1; type <= 8; ++type) {
    text += std::string(type > 1 ? " " : "") + kNames[type] + "=" +
            nodestamp_verdict_name(nodestamp_comparison_verdict(c, type));
  }
  return text;
}

// A match as the program's line for the query called label.
std::string Render(const std::string& label, const nodestamp_match* m) {
  std::string out = label;
  const nodestamp_comparison* c = nodestamp_match_comparison(m);
  switch (nodestamp_match_outcome(m)) {
    case NODESTAMP_MATCHED:
      out += std::string(": match ") + nodestamp_match_name(m, 0) + " (line " +
             std::to_string(nodestamp_match_line(m, 0)) + ", " + nodestamp_comparison_reason(c) +
             "): " + Verdicts(c);
      break;
    case NODESTAMP_AMBIGUOUS:
      out += ": ambiguous:";
      for (std::size_t i = 0; i < nodestamp_match_name_count(m); ++i) {
        out += std::string(i > 0 ? ", " : " ") + nodestamp_match_name(m, i) + " (line " +
               std::to_string(nodestamp_match_line(m, i)) + ")";
      }
      out += std::string(", each ") + nodestamp_comparison_reason(c);
      break;
    case NODESTAMP_NO_MATCH:
      out += ": no match";
      if (c != nullptr) {
        out += std::string(" (closest: ") + nodestamp_match_closest_name(m) + " (line " +
               std::to_string(nodestamp_match_closest_line(m)) + "), " +
               nodestamp_comparison_reason(c) + ")";
      }
      break;
    // Reached with -1, as from a NULL match, so a failed call shows up as a text difference
    // instead of a crash.
    default:
      out += ": unknown outcome";
  }
  return out + "\n";
}

// The clone groups as the program's text.
std::string Render(const nodestamp_clones* clones) {
  std::string out;
  const std::size_t shared = nodestamp_clones_shared_identifier_count(clones);
  for (std::size_t s = 0; s < shared; ++s) {
    const std::size_t names = nodestamp_clones_shared_identifier_names(clones, s);
    const std::size_t listed = nodestamp_clones_shared_identifier_listed(clones, s);
    out += std::string("shared identifier: one ") +
           kNames[nodestamp_clones_shared_identifier_type(clones, s)] + " held by " +
           std::to_string(names) + " names:";
    for (std::size_t i = 0; i < listed; ++i) {
      out += std::string(i > 0 ? ", " : " ") +
             nodestamp_clones_shared_identifier_name(clones, s, i) + " (line " +
             std::to_string(nodestamp_clones_shared_identifier_line(clones, s, i)) + ")";
    }
    // The "and N more" part appears only when fewer holders are listed than hold the identifier.
    if (names > listed)
      out += std::string(" and ").append(std::to_string(names - listed)) + " more";
    out += "\n";
  }
  const std::size_t reused = nodestamp_clones_reused_name_count(clones);
  for (std::size_t r = 0; r < reused; ++r) {
    out += std::string("reused name: ") + nodestamp_clones_reused_name(clones, r) + " (line " +
           std::to_string(nodestamp_clones_reused_name_line(clones, r)) + ") on " +
           std::to_string(nodestamp_clones_reused_name_lines(clones, r)) +
           " lines that share no identifier\n";
  }
  // The tail is built before the groups but printed after the summary line, or after "no group".
  std::string tail;
  if (shared > 0) {
    tail += std::string("; ").append(std::to_string(shared)) +
            (shared == 1 ? " shared identifier" : " shared identifiers");
  }
  if (reused > 0) {
    tail += std::string("; ").append(std::to_string(reused)) +
            (reused == 1 ? " reused name" : " reused names");
  }
  tail += "\n";
  std::size_t cloned = 0;
  std::size_t large = 0;
  const std::size_t groups = nodestamp_clones_group_count(clones);
  for (std::size_t g = 0; g < groups; ++g) {
    // A summarized group counts as large only; a group that is neither summarized nor one machine
    // counts as cloned.
    const bool summarized = nodestamp_clones_summarized(clones, g) == 1;
    const bool same = nodestamp_clones_same_machine(clones, g) == 1;
    large += summarized ? 1 : 0;
    cloned += summarized || same ? 0 : 1;
    out += std::string("group ").append(std::to_string(g + 1)) + ": " +
           (summarized ? std::to_string(nodestamp_clones_member_total(clones, g)) + " names"
            : same     ? std::string("one machine under several names")
                       : std::string("cloned identity")) +
           "; shared:";
    for (std::size_t i = 0; i < nodestamp_clones_shared_count(clones, g); ++i) {
      out += std::string(i > 0 ? ", " : " ") + kNames[nodestamp_clones_shared_type(clones, g, i)];
    }
    out += "\n";
    const std::size_t listed = nodestamp_clones_member_count(clones, g);
    if (summarized) {
      out += " ";
      for (std::size_t i = 0; i < listed; ++i) {
        out += std::string(i > 0 ? ", " : " ") + nodestamp_clones_member_name(clones, g, i) +
               std::string(" (line ").append(
                   std::to_string(nodestamp_clones_member_line(clones, g, i))) +
               ")";
      }
      out += std::string(" and ").append(
                 std::to_string(nodestamp_clones_member_total(clones, g) - listed)) +
             " more\n";
      continue;
    }
    // Member 0 is printed bare; every later member carries its verdict and reason.
    for (std::size_t i = 0; i < listed; ++i) {
      out += std::string("  ") + nodestamp_clones_member_name(clones, g, i) + " (line " +
             std::to_string(nodestamp_clones_member_line(clones, g, i)) + ")";
      if (i > 0) {
        out += std::string(": ") +
               (nodestamp_clones_member_same_machine(clones, g, i) == 1 ? "same machine: "
                                                                        : "different machine: ") +
               nodestamp_clones_member_reason(clones, g, i);
      }
      out += "\n";
    }
  }
  // E.g. the sixty-name test with one shared identifier prints "no group; 1 shared identifier".
  if (groups == 0) return out + "no group" + tail;
  // The groups left are one machine under several names. For the fixture, 2 groups minus 1 cloned
  // minus 0 large gives 1, so it prints "2 groups: 1 cloned identity, 1 machine under several
  // names".
  const std::size_t one = groups - cloned - large;
  out += std::to_string(groups) + (groups == 1 ? " group" : " groups") + ": " +
         std::to_string(cloned) + " cloned " + (cloned == 1 ? "identity" : "identities") + ", " +
         std::to_string(one) + " machine" + (one == 1 ? "" : "s") + " under several names";
  if (large > 0)
    out += std::string(", ").append(std::to_string(large)) +
           (large == 1 ? " large group" : " large groups");
  return out + tail;
}

ClonesPtr Clones(const nodestamp_inventory* inventory, const nodestamp_policy* policy) {
  nodestamp_clones* clones = nullptr;
  nodestamp_error* error = nullptr;
  EXPECT_EQ(nodestamp_inventory_clones(inventory, policy, &clones, &error), 0)
      << TakeMessage(error);
  return ClonesPtr(clones);
}

// Five entries: alpha; beta; gamma and delta, one machine under two names; epsilon, a clone of
// alpha's machine identifier under another product UUID.
std::string FixtureInventory() {
  return "# enrolled\n"
         "alpha " +
         Compact(Machine({{1, 0x10}, {2, 0x11}, {3, 0x12}})) + "\nbeta " +
         Compact(Machine({{1, 0x20}, {2, 0x21}, {3, 0x22}})) + "\n\ngamma " +
         Compact(Machine({{1, 0x30}, {2, 0x31}, {3, 0x32}})) + "\ndelta " +
         Compact(Machine({{1, 0x30}, {2, 0x31}, {3, 0x32}})) + "\nepsilon " +
         Compact(Machine({{1, 0x50}, {2, 0x11}, {3, 0x52}})) + "\n";
}

TEST(InventoryTest, FixtureAnswersAreTheProgramsAndTheExpectedOnes) {
  const std::string text = FixtureInventory();
  const TempFile file(text);
  nodestamp_inventory* raw = nullptr;
  // A NULL error pointer is allowed; only the return value is checked.
  ASSERT_EQ(nodestamp_inventory_read(file.path().c_str(), 0, &raw, nullptr), 0);
  const InventoryPtr inventory(raw);
  EXPECT_EQ(nodestamp_inventory_entry_count(inventory.get()), 5u);
  EXPECT_EQ(nodestamp_inventory_entry_count(Parse(text).get()), 5u);

  FingerprintPtr report_source;
  {
    const std::string alpha = Compact(Machine({{1, 0x10}, {2, 0x11}, {3, 0x12}}));
    nodestamp_fingerprint* fp = nullptr;
    ASSERT_EQ(nodestamp_decode(alpha.data(), alpha.size(), &fp, nullptr), 0);
    report_source.reset(fp);
  }
  // Alpha's report text is used as a whole query further down, and it must match alpha like its
  // compact form. The text is freed with nodestamp_free.
  char* report = nodestamp_fingerprint_report(report_source.get());
  const std::string bare_report = report;
  nodestamp_free(report);

  struct Case {
    std::string query;
    int outcome;
    std::vector<std::string> names;  // name:line of the best, or of the closest for no match
  };
  // Case 1 differs from alpha only in the system disk. Case 2 holds gamma's and delta's first two
  // digests. Case 3 has a new product UUID with beta's other digests, so beta is only closest.
  // Case 4 shares nothing, so nothing is closest. Case 6 is a command-output line with a host
  // column.
  const std::vector<Case> cases = {
      {Compact(Machine({{1, 0x10}, {2, 0x11}, {3, 0x99}})), NODESTAMP_MATCHED, {"alpha:2"}},
      {"host " + Compact(Machine({{1, 0x30}, {2, 0x31}})),
       NODESTAMP_AMBIGUOUS,
       {"gamma:5", "delta:6"}},
      {Compact(Machine({{1, 0x77}, {2, 0x21}, {3, 0x22}})), NODESTAMP_NO_MATCH, {"beta:3"}},
      {Compact(Machine({{1, 0x88}})), NODESTAMP_NO_MATCH, {}},
      {bare_report, NODESTAMP_MATCHED, {"alpha:2"}},
      {"web | CHANGED | rc=0 | (stdout) " + Compact(Machine({{1, 0x20}, {2, 0x21}})),
       NODESTAMP_MATCHED,
       {"beta:3"}},
  };
  std::string program_arguments = "match " + file.path();
  std::string want;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    const MatchPtr m = Match(inventory.get(), k.query, nullptr);
    ASSERT_NE(m, nullptr) << i;
    EXPECT_EQ(nodestamp_match_outcome(m.get()), k.outcome) << i;
    std::vector<std::string> names;
    for (std::size_t n = 0; n < nodestamp_match_name_count(m.get()); ++n) {
      names.push_back(std::string(nodestamp_match_name(m.get(), n)) + ":" +
                      std::to_string(nodestamp_match_line(m.get(), n)));
    }
    if (k.outcome == NODESTAMP_NO_MATCH && nodestamp_match_closest_name(m.get()) != nullptr) {
      names.push_back(std::string(nodestamp_match_closest_name(m.get())) + ":" +
                      std::to_string(nodestamp_match_closest_line(m.get())));
    }
    EXPECT_EQ(names, k.names) << i;
    // A comparison is there exactly when some entry was best or closest.
    EXPECT_EQ(nodestamp_match_comparison(m.get()) != nullptr, !k.names.empty()) << i;
    // An index past the end gives NULL.
    EXPECT_EQ(nodestamp_match_name(m.get(), names.size() + 1), nullptr);
    // The label a query gets in the program's output: its leading host word for the prefixed
    // cases, otherwise "query N" by position from 1.
    const std::string name = k.query.starts_with("host ") ? "host"
                             : k.query.starts_with("web ")
                                 ? "web"
                                 : std::string("query ").append(std::to_string(i + 1));
    want += Render(name, m.get());
    // All queries go to one program run, quoted because some hold spaces and '|'.
    program_arguments += " " + Quote(k.query);
  }
  // One run of the program must print exactly the rendered lines, in query order.
  EXPECT_EQ(want, Program(program_arguments));

  const ClonesPtr clones = Clones(inventory.get(), nullptr);
  ASSERT_EQ(nodestamp_clones_group_count(clones.get()), 2u);
  EXPECT_EQ(nodestamp_clones_same_machine(clones.get(), 0), 0);  // alpha and epsilon
  EXPECT_EQ(nodestamp_clones_same_machine(clones.get(), 1), 1);  // gamma and delta
  // Member 0 of a group has no reason and no verdict, and a group index past the end gives -1.
  EXPECT_EQ(nodestamp_clones_member_reason(clones.get(), 0, 0), nullptr);
  EXPECT_EQ(nodestamp_clones_member_same_machine(clones.get(), 0, 0), -1);
  EXPECT_EQ(nodestamp_clones_same_machine(clones.get(), 2), -1);
  EXPECT_EQ(Render(clones.get()), Program("clones " + file.path()));
}

// Random inventories under several policies: every match and every clone list is the program's.
// A machine identifier on sixty names is a shared identifier: it links none of them, and the C
// interface gives it as the program does, with its first five holders and the count of the rest.
TEST(InventoryTest, SharedIdentifiersAreThePrograms) {
  std::string text;
  // Each name has its own product UUID and all share machine identifier 0xEE; with no comment
  // line, vm n sits on line n + 1.
  for (int n = 0; n < 60; ++n) {
    text += std::string("vm").append(std::to_string(n)) + " " +
            Compact(Machine({{1, static_cast<std::uint8_t>(n)}, {2, 0xEE}})) + "\n";
  }
  const TempFile file(text);
  const InventoryPtr inventory = Parse(text);
  ASSERT_NE(inventory, nullptr);
  const ClonesPtr clones = Clones(inventory.get(), nullptr);
  EXPECT_EQ(nodestamp_clones_group_count(clones.get()), 0u);
  ASSERT_EQ(nodestamp_clones_shared_identifier_count(clones.get()), 1u);
  EXPECT_EQ(nodestamp_clones_shared_identifier_type(clones.get(), 0), 2u);
  EXPECT_EQ(nodestamp_clones_shared_identifier_names(clones.get(), 0), 60u);
  EXPECT_EQ(nodestamp_clones_shared_identifier_listed(clones.get(), 0), 5u);
  EXPECT_STREQ(nodestamp_clones_shared_identifier_name(clones.get(), 0, 4), "vm4");
  EXPECT_EQ(nodestamp_clones_shared_identifier_line(clones.get(), 0, 4), 5u);
  EXPECT_EQ(nodestamp_clones_shared_identifier_name(clones.get(), 0, 5), nullptr);
  EXPECT_EQ(nodestamp_clones_shared_identifier_type(clones.get(), 1), 0u);
  EXPECT_EQ(nodestamp_clones_reused_name(clones.get(), 0), nullptr);
  EXPECT_EQ(Render(clones.get()), Program("clones " + file.path()));
}

// Sixty names chained by machine identifiers, each held by two of them, make one group larger
// than the shared limit: it is summarized, its first members listed and none judged.
TEST(InventoryTest, LargeGroupsAreSummarizedAsByTheProgram) {
  std::string text;
  for (int n = 0; n < 60; ++n) {
    // The machine identifier n / 2 pairs vm0 with vm1, vm2 with vm3 and so on. The disk (n + 1) /
    // 2 + 100 pairs vm1 with vm2 (both 101), vm3 with vm4 and so on. Together they chain all sixty
    // names.
    const auto id = static_cast<std::uint8_t>(n);
    text += std::string("vm").append(std::to_string(n)) + " " +
            Compact(Machine({{1, id},
                             {2, static_cast<std::uint8_t>(n / 2)},
                             {3, static_cast<std::uint8_t>((n + 1) / 2 + 100)}})) +
            "\n";
  }
  const TempFile file(text);
  const InventoryPtr inventory = Parse(text);
  ASSERT_NE(inventory, nullptr);
  const ClonesPtr clones = Clones(inventory.get(), nullptr);
  ASSERT_EQ(nodestamp_clones_group_count(clones.get()), 1u);
  EXPECT_EQ(nodestamp_clones_summarized(clones.get(), 0), 1);
  EXPECT_EQ(nodestamp_clones_member_total(clones.get(), 0), 60u);
  // Only some members of the summarized group are listed, while the total stays 60.
  EXPECT_LT(nodestamp_clones_member_count(clones.get(), 0), 60u);
  EXPECT_EQ(nodestamp_clones_member_same_machine(clones.get(), 0, 1), -1);
  EXPECT_EQ(nodestamp_clones_member_reason(clones.get(), 0, 1), nullptr);
  EXPECT_EQ(nodestamp_clones_summarized(clones.get(), 1), -1);
  EXPECT_EQ(Render(clones.get()), Program("clones " + file.path()));
}

TEST(InventoryTest, RandomInventoriesGiveTheProgramsAnswers) {
  // A fixed seed makes any failing round repeatable.
  SplitMix random{20261217};
  // A digest from a pool of a few per type, so that entries share them often.
  const auto pick = [&](SignalType type) {
    // type * 16 plus 0 to 4 gives each of the eight types its own pool of five digests, with no
    // overlap between types.
    return Sequential(static_cast<std::uint8_t>(type * 16 + random.Next() % 5));
  };
  const auto random_machine = [&] {
    Fingerprint fp{1, PlatformLinux, ArchitectureX8664, {}};
    for (SignalType type = 1; type <= 8; ++type) {
      // About a third of the types are unavailable, so matches rest on changing subsets.
      if (random.Next() % 3 == 0) {
        fp.Signals.push_back({type, StateUnavailable, {}});
      } else {
        std::vector<Digest> values = {pick(type)};
        // mac-addresses, type 4, sometimes gets two values; they are sorted and deduplicated
        // because both picks may be the same digest.
        if (type == 4 && random.Next() % 2 == 0) values.push_back(pick(type));
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        fp.Signals.push_back({type, StateAvailable, values});
      }
    }
    return fp;
  };
  for (int round = 0; round < 3; ++round) {
    std::string text;
    for (int e = 0; e < 40; ++e) {
      // Forty entries drawn from 25 names make reused names likely.
      text += std::string("n").append(std::to_string(random.Next() % 25)) + " " +
              Compact(random_machine()) + "\n";
    }
    std::vector<std::string> queries;
    for (int q = 0; q < 25; ++q) queries.push_back(Compact(random_machine()));
    const TempFile file(text);
    const InventoryPtr inventory = Parse(text);
    ASSERT_NE(inventory, nullptr);
    // Pairs of minimum-same count and never-change types; {0, {}} becomes "--min-same=0
    // --never-change=none".
    const std::vector<std::pair<unsigned, std::vector<unsigned>>> policies = {
        {2, {1, 8}}, {0, {}}, {1, {2}}, {3, {}}};
    for (const auto& [min_same, never] : policies) {
      const PolicyPtr policy = MakePolicy(min_same, never);
      std::string arguments = "match " + PolicyOptions(min_same, never) + " " + file.path();
      std::string want;
      for (std::size_t q = 0; q < queries.size(); ++q) {
        want += Render(std::string("query ").append(std::to_string(q + 1)),
                       Match(inventory.get(), queries[q], policy.get()).get());
        // Compact texts hold no spaces or quotes, so they go unquoted.
        arguments += " " + queries[q];
      }
      const std::string where = std::string("round ").append(std::to_string(round)) + " " +
                                PolicyOptions(min_same, never);
      EXPECT_EQ(want, Program(arguments)) << where;
      EXPECT_EQ(Render(Clones(inventory.get(), policy.get()).get()),
                Program("clones " + PolicyOptions(min_same, never) + " " + file.path()))
          << where;
    }
  }
}

TEST(InventoryTest, BadLinesFailAsInTheProgramUnlessSkipped) {
  const std::string good = Compact(Machine({{1, 0x10}, {2, 0x11}}));
  const std::string text = "a " + good + "\nb QX1-0000\nc " + good + "\n";
  const TempFile file(text);

  nodestamp_inventory* raw = nullptr;
  nodestamp_error* error = nullptr;
  ASSERT_EQ(nodestamp_inventory_read(file.path().c_str(), 0, &raw, &error), -1);
  EXPECT_EQ(raw, nullptr);
  const std::string message = TakeMessage(error);
  EXPECT_TRUE(message.starts_with(file.path() + ":2: ")) << message;
  // The program says the same, after its own name.
  EXPECT_NE(Program("match " + file.path() + " " + good, true).find(message), std::string::npos)
      << message;

  // Parse's messages use the source name "inventory".
  ASSERT_EQ(nodestamp_inventory_parse(text.data(), text.size(), 0, &raw, &error), -1);
  EXPECT_TRUE(TakeMessage(error).starts_with("inventory:2: "));

  // Skipping keeps the two good lines and records the bad one.
  ASSERT_EQ(nodestamp_inventory_read(file.path().c_str(), NODESTAMP_SKIP_INVALID, &raw, &error), 0);
  const InventoryPtr skipped(raw);
  EXPECT_EQ(nodestamp_inventory_entry_count(skipped.get()), 2u);
  EXPECT_EQ(nodestamp_inventory_skipped_count(skipped.get()), 1u);
}

TEST(InventoryTest, RefusedCalls) {
  const InventoryPtr inventory = Parse(FixtureInventory());
  nodestamp_inventory* inv = nullptr;
  nodestamp_match* match = nullptr;
  nodestamp_clones* clones = nullptr;
  const std::string comment = "# nothing";
  // A query the program refuses for its length, though it would read as one fingerprint once its
  // trailing blanks were trimmed.
  const std::string padded = Compact(Machine({{1, 0x10}})) + std::string(std::size_t{1} << 20, ' ');
  struct Case {
    const char* name;
    std::function<int(nodestamp_error**)> call;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"missing file",
       [&](nodestamp_error** e) {
         return nodestamp_inventory_read("/nonexistent/inventory", 0, &inv, e);
       },
       "cannot open /nonexistent/inventory: No such file or directory"},
      {"unknown flag",
       [&](nodestamp_error** e) { return nodestamp_inventory_parse("", 0, 2, &inv, e); },
       "unknown flags"},
      {"null path",
       [&](nodestamp_error** e) { return nodestamp_inventory_read(nullptr, 0, &inv, e); },
       "path is NULL"},
      {"null text",
       [&](nodestamp_error** e) { return nodestamp_inventory_parse(nullptr, 3, 0, &inv, e); },
       "text is NULL"},
      {"null inventory out",
       [&](nodestamp_error** e) { return nodestamp_inventory_parse("", 0, 0, nullptr, e); },
       "inventory is NULL"},
      {"comment query",
       [&](nodestamp_error** e) {
         return nodestamp_inventory_match(inventory.get(), comment.data(), comment.size(), nullptr,
                                          &match, e);
       },
       "no fingerprint"},
      {"query longer than 1 MiB",
       [&](nodestamp_error** e) {
         return nodestamp_inventory_match(inventory.get(), padded.data(), padded.size(), nullptr,
                                          &match, e);
       },
       "line longer than 1 MiB"},
      {"damaged query",
       [&](nodestamp_error** e) {
         return nodestamp_inventory_match(inventory.get(), "QX1-", 4, nullptr, &match, e);
       },
       "length field is not four upper-case hexadecimal digits"},
      {"null inventory",
       [&](nodestamp_error** e) {
         return nodestamp_inventory_match(nullptr, "QX1-", 4, nullptr, &match, e);
       },
       "inventory is NULL"},
      {"null match",
       [&](nodestamp_error** e) {
         return nodestamp_inventory_match(inventory.get(), "QX1-", 4, nullptr, nullptr, e);
       },
       "match is NULL"},
      {"null clones",
       [&](nodestamp_error** e) {
         return nodestamp_inventory_clones(inventory.get(), nullptr, nullptr, e);
       },
       "clones is NULL"},
      {"clones of null",
       [&](nodestamp_error** e) {
         return nodestamp_inventory_clones(nullptr, nullptr, &clones, e);
       },
       "inventory is NULL"},
  };
  for (const Case& k : cases) {
    nodestamp_error* error = nullptr;
    EXPECT_EQ(k.call(&error), -1) << k.name;
    EXPECT_EQ(TakeMessage(error), k.want) << k.name;
  }
  // The out pointers start NULL, and every refused call must have left them so.
  EXPECT_EQ(inv, nullptr);
  EXPECT_EQ(match, nullptr);
  EXPECT_EQ(clones, nullptr);
  // An empty inventory is an inventory; nothing in it matches.
  const InventoryPtr empty = Parse("");
  EXPECT_EQ(nodestamp_inventory_entry_count(empty.get()), 0u);
  const MatchPtr none = Match(empty.get(), Compact(Machine({{1, 1}})), nullptr);
  EXPECT_EQ(nodestamp_match_outcome(none.get()), NODESTAMP_NO_MATCH);
  EXPECT_EQ(nodestamp_match_comparison(none.get()), nullptr);
  EXPECT_EQ(nodestamp_match_outcome(nullptr), -1);
  // Freeing NULL must be harmless for every handle type.
  nodestamp_inventory_free(nullptr);
  nodestamp_match_free(nullptr);
  nodestamp_clones_free(nullptr);
}

}  // namespace
}  // namespace nodestamp
