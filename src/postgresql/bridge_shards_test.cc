/*
 * Checks that merging the partial answers of two shards gives exactly the JSON that one inventory
 * holding all their rows gives, and that the merge refuses partial answers it cannot read. Each
 * Row names the shard it lives on; Whole builds a single inventory from every row, Partial builds
 * one shard's ns_part and returns its bytes, and Merge passes those bytes to ns_parts_merge. All
 * three turn the same fingerprints into stored values through Stored and use the same policy, so
 * their answers can be compared as strings.
 */
#include "postgresql/bridge_shards.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fleet/inventory_testing.h"

namespace nodestamp::postgresql {
namespace {

using fleet::testing::Id;
using fleet::testing::Machine;
using fleet::testing::With;

// Every result the bridge allocates with this is released with std::free.
void* Alloc(size_t size) { return std::malloc(size); }

std::vector<std::uint8_t> Stored(const Fingerprint& fp) {
  const std::string text = inspect::testing::Compact(fp);
  // Sized for the largest stored value, then cut to the size ns_from_text reports.
  std::vector<std::uint8_t> stored(NS_MAX_STORED);
  size_t size = 0;
  ns_error error;
  EXPECT_EQ(ns_from_text(text.data(), text.size(), stored.data(), &size, &error), NS_OK);
  stored.resize(size);
  return stored;
}

struct Row {
  std::string name;
  std::int64_t line;
  Fingerprint fp;
  int shard;
};

// The only never-changed signal is the product UUID; min_same varies by case.
ns_policy PolicyOf(int min_same) {
  ns_policy policy{};
  policy.min_same = min_same;
  policy.never_changed[0] = SignalProductUUID;
  policy.never_count = 1;
  return policy;
}

// What one inventory of all the rows answers.
std::string Whole(const std::vector<Row>& rows, const Fingerprint& query, int min_same) {
  ns_error error;
  ns_inventory* inventory = ns_inventory_new(&error);
  for (const Row& row : rows) {
    const auto stored = Stored(row.fp);
    EXPECT_EQ(ns_inventory_add(inventory, row.name.data(), row.name.size(), row.line, stored.data(),
                               stored.size(), &error),
              NS_OK);
  }
  EXPECT_EQ(ns_inventory_finish(inventory, &error), NS_OK);
  const auto q = Stored(query);
  const ns_policy policy = PolicyOf(min_same);
  char* json = nullptr;
  EXPECT_EQ(ns_inventory_match(inventory, q.data(), q.size(), &policy, Alloc, &json, &error), NS_OK)
      << error.message;
  ns_inventory_free(inventory);
  std::string out = json;
  std::free(json);
  return out;
}

// The partial answer of the rows of one shard, added last line first.
std::string Partial(const std::vector<Row>& rows, int shard, const Fingerprint& query, int min_same,
                    const char* version = "1.0") {
  const auto q = Stored(query);
  const ns_policy policy = PolicyOf(min_same);
  ns_error error;
  ns_part* part = ns_part_new(q.data(), q.size(), &policy, &error);
  // Rows go in last line first, so the partial answer must not depend on the order rows arrive.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (row->shard != shard) continue;
    const auto stored = Stored(row->fp);
    EXPECT_EQ(ns_part_add(part, row->name.data(), row->name.size(), row->line, stored.data(),
                          stored.size(), &error),
              NS_OK);
  }
  uint8_t* bytes = nullptr;
  size_t size = 0;
  EXPECT_EQ(ns_part_answer(part, version, Alloc, &bytes, &size, &error), NS_OK) << error.message;
  ns_part_free(part);
  std::string out(reinterpret_cast<char*>(bytes), size);
  std::free(bytes);
  return out;
}

struct Merged {
  int kind;
  std::string json;
  size_t which;
  std::string other;
};

Merged Merge(const std::vector<std::string>& partials, const Fingerprint& query, int min_same) {
  std::vector<const uint8_t*> pointers;
  std::vector<size_t> sizes;
  for (const std::string& p : partials) {
    pointers.push_back(reinterpret_cast<const uint8_t*>(p.data()));
    sizes.push_back(p.size());
  }
  const auto q = Stored(query);
  const ns_policy policy = PolicyOf(min_same);
  char* json = nullptr;
  // Starts outside the range of places, so a test sees whether the merge wrote it.
  size_t which = 99;
  char other[NS_MAX_VERSION + 1] = "";
  ns_error error;
  const int kind = ns_parts_merge(pointers.data(), sizes.data(), partials.size(), q.data(),
                                  q.size(), &policy, "1.0", Alloc, &json, &which, other, &error);
  // When the merge fails no JSON is returned, and the error message is kept in json instead.
  Merged out{kind, json != nullptr ? json : error.message, which, other};
  std::free(json);
  return out;
}

// A name's rows live on one shard; the merged answer of the shards is the whole inventory's.
TEST(PartsMerge, AnswersAsOneInventory) {
  const Fingerprint m = Machine(1);
  // Machine 1 seen under many names, one of them twice; machine 2 alone; a machine that shares
  // only a network address and a disk with machine 1.
  std::vector<Row> tied;
  for (int i = 0; i < 14; ++i) {
    tied.push_back({"clone-" + std::to_string(i), 2 * i + 1, m, i % 3 == 0 ? 0 : 1});
  }
  // A second row for clone-4 on the same shard as its first (4 % 3 is 1), keeping each name on one
  // shard.
  tied.push_back({"clone-4", 40, m, 1});
  tied.push_back({"other", 41, Machine(2), 0});
  const Fingerprint near =
      With(With(Machine(3), SignalMACAddresses, {Id(SignalMACAddresses, 500001)}), SignalSystemDisk,
           {Id(SignalSystemDisk, 1)});
  // a and b hold the same value on different shards, so the merge must choose between equal
  // closest entries as the single inventory does.
  const std::vector<Row> closest{{"a", 1, near, 0}, {"b", 2, near, 1}, {"c", 3, Machine(4), 1}};
  const struct {
    const char* what;
    std::vector<Row> rows;
    Fingerprint query;
    int min_same;
  } cases[] = {
      {"one name matched", {{"x", 1, m, 0}, {"y", 2, Machine(2), 1}}, m, 2},
      {"names tied on both shards, more than are listed", tied, m, 2},
      {"a better rank on one shard only",
       {{"x", 1, With(m, SignalBoardSerial, {}), 0}, {"y", 2, m, 1}},
       m,
       2},
      {"nothing accepted: the closest entry of equal rank on the later line", closest, m, 2},
      {"nothing shared", closest, Machine(9), 2},
      {"every row read", tied, Machine(9), 0},
  };
  for (const auto& c : cases) {
    const std::string merged =
        Merge({Partial(c.rows, 0, c.query, c.min_same), Partial(c.rows, 1, c.query, c.min_same)},
              c.query, c.min_same)
            .json;
    // The merged JSON must equal the single inventory's JSON byte for byte.
    EXPECT_EQ(merged, Whole(c.rows, c.query, c.min_same)) << c.what;
  }
}

// A partial answer of another version, of another layout, or cut short is refused by name.
TEST(PartsMerge, RefusesOtherPartials) {
  const Fingerprint m = Machine(1);
  const std::vector<Row> rows{{"x", 1, m, 0}, {"y", 2, Machine(2), 1}};
  const std::string good = Partial(rows, 0, m, 2);
  const Merged other = Merge({good, Partial(rows, 1, m, 2, "0.9")}, m, 2);
  EXPECT_EQ(other.kind, NS_OTHER_VERSION);
  EXPECT_EQ(other.which, 1u);
  EXPECT_EQ(other.other, "0.9");
  // Rewriting the first four bytes gives a layout the merge does not know: it fails with
  // NS_OTHER_VERSION at place 0 and reports the version as "unknown".
  const Merged layout = Merge({"NSP\x02" + good.substr(4), good}, m, 2);
  EXPECT_EQ(layout.kind, NS_OTHER_VERSION);
  EXPECT_EQ(layout.which, 0u);
  EXPECT_EQ(layout.other, "unknown");
  // Every cut from four bytes up to one byte short of the whole fails as NS_INTERNAL, as does one
  // extra trailing byte.
  for (size_t size = 4; size < good.size(); ++size) {
    EXPECT_EQ(Merge({good.substr(0, size)}, m, 2).kind, NS_INTERNAL) << size;
  }
  EXPECT_EQ(Merge({good + "x"}, m, 2).kind, NS_INTERNAL);
}

}  // namespace
}  // namespace nodestamp::postgresql
