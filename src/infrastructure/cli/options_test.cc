/*
 * Checks Parse against a table of argument lists: only the empty list and the exact flag alone
 * succeed, and every other list, whether extra, reordered, differently cased, suffixed or cut
 * short, must fail with the one message.
 */
#include "infrastructure/cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nodestamp::cli {
namespace {

TEST(ParseTest, Table) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool ok;
    bool full;
  };
  // The last case is a 19-character view ending in a NUL, so matching must compare the full
  // length.
  const std::vector<Case> cases = {
      {{}, true, false},
      {{"--full-json-output"}, true, true},
      {{"--full-json-output", "x"}, false, false},
      {{"--full-json-output", "--full-json-output"}, false, false},
      {{"x", "--full-json-output"}, false, false},
      {{"-h"}, false, false},
      {{"--help"}, false, false},
      {{""}, false, false},
      {{"--FULL-JSON-OUTPUT"}, false, false},
      {{"--full-json-output=true"}, false, false},
      {{"--full-json"}, false, false},
      {{"--full-json-output "}, false, false},
      {{std::string_view("--full-json-output\0", 19)}, false, false},
  };
  for (const Case& c : cases) {
    // Failures are labelled by the first argument only, or "(none)".
    const std::string shown = c.arguments.empty() ? "(none)" : std::string(c.arguments[0]);
    const Result<bool> got = Parse(c.arguments);
    if (c.ok) {
      ASSERT_TRUE(got.has_value()) << shown;
      EXPECT_EQ(*got, c.full) << shown;
    } else {
      ASSERT_FALSE(got.has_value()) << shown;
      EXPECT_EQ(got.error().message(), "unsupported argument") << shown;
    }
  }
}

}  // namespace
}  // namespace nodestamp::cli
