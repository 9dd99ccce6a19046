/*
 * Tests CopyField's escaping, and tests RunExport on inventories built with the fleet testing line
 * helpers. Each fingerprint line must become a row of line number, COPY-escaped name and compact
 * text, separated by tabs. A bad line either stops the export with status 2 or is skipped and
 * counted.
 */
#include "cmd/nodestamp-inspect/export.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/nodestamp-inspect/command_testing.h"
#include "fleet/inventory_testing.h"

namespace nodestamp::inspectcmd {
namespace {

using fleet::testing::AnsibleLine;
using fleet::testing::CompactLine;
using fleet::testing::JsonLine;
using fleet::testing::Machine;
using inspect::testing::Compact;

// "\\N" gains a second backslash so COPY never reads it as null. Bytes other than the four escaped
// characters, including UTF-8 and control byte 0x01, pass through unchanged.
TEST(CopyFieldTest, EscapesWhatCopyReadsAsSpecial) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"web-01", "web-01"},
      {"a\\b", "a\\\\b"},
      {"tab\there", "tab\\there"},
      {"two\nlines\r", "two\\nlines\\r"},
      {"\\N", "\\\\N"},  // never read as COPY's null
      {"caf\xC3\xA9 \x01", "caf\xC3\xA9 \x01"},
  };
  for (const auto& c : cases) EXPECT_EQ(CopyField(c.text), c.want) << c.text;
}

// Every form of line gives its own compact text, with the line's number; blank and comment lines
// give nothing but keep the numbering.
TEST_F(InspectCommandTest, ExportWritesEachFingerprintLineAsACopyRow) {
  const std::string path =
      File("fleet.txt", "# enrolled\n" + CompactLine("web-01", Machine(1)) + "\n" +
                            JsonLine("web-02", Machine(2)) + AnsibleLine("db\\1", Machine(3)));
  const Outcome got = Inspect({"export", path});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, "2\tweb-01\t" + Compact(Machine(1)) + "\n4\tweb-02\t" + Compact(Machine(2)) +
                         "\n5\tdb\\\\1\t" + Compact(Machine(3)) + "\n");
  // "-" reads the inventory from standard input.
  EXPECT_EQ(Inspect({"export", "-"}, CompactLine("x", Machine(4))).out,
            "1\tx\t" + Compact(Machine(4)) + "\n");
}

TEST_F(InspectCommandTest, ExportStopsAtABadLineUnlessSkipped) {
  const std::string path = File(
      "fleet.txt", CompactLine("a", Machine(1)) + "b QX1-0000-\n" + CompactLine("c", Machine(3)));
  const Outcome stopped = Inspect({"export", path});
  EXPECT_EQ(stopped.status, 2);
  EXPECT_EQ(stopped.out, "1\ta\t" + Compact(Machine(1)) + "\n");
  EXPECT_TRUE(stopped.err.starts_with("nodestamp-inspect: " + path + ":2: ")) << stopped.err;

  const Outcome skipped = Inspect({"export", "--skip-invalid", path});
  EXPECT_EQ(skipped.status, 0);
  EXPECT_EQ(skipped.out, "1\ta\t" + Compact(Machine(1)) + "\n3\tc\t" + Compact(Machine(3)) + "\n");
  EXPECT_TRUE(skipped.err.ends_with("nodestamp-inspect: skipped 1 invalid line\n")) << skipped.err;

  // With --json, export exits 2. With no inventory at all, export prints the usage message and the
  // help hint.
  EXPECT_EQ(Inspect({"export", "--json", path}).status, 2);
  EXPECT_EQ(Inspect({"export"}).err,
            "nodestamp-inspect: export takes one inventory\nTry 'nodestamp-inspect --help'.\n");
}

}  // namespace
}  // namespace nodestamp::inspectcmd
