#include "cmd/nodestamp-inspect/summary_html.h"

#include <gtest/gtest.h>

#include <string>

#include "fleet/inventory.h"

namespace nodestamp::inspectcmd {
namespace {

// The largest page there is: every count near its limit and the top lists full of long names.
fleet::Summary Crowded(const std::string& name) {
  fleet::Summary s;
  s.Lines = s.Names = 999'999'999'999;
  for (Architecture a = 0; a <= kMaxArchitecture; ++a) s.Architectures[a] = s.Names / 5;
  for (Platform p = 0; p <= kMaxPlatform; ++p) s.Platforms[p] = s.Names / 4;
  for (SignalType t = 1; t <= 8; ++t) {
    s.Signals[t] = {s.Names / 4, s.Names / 4, s.Names / 4, s.Names / 4};
    s.Verdicts[t] = {s.Names / 5, s.Names / 5, s.Names / 5, s.Names / 5, s.Names / 5};
  }
  s.Resighted = s.Names;
  s.CloneGroups = s.SharedIdentifiers = s.Names;
  for (std::size_t i = 0; i < fleet::kTopItems; ++i) {
    s.TopGroups.push_back({{1, 2, 3, 4, 5, 6, 7, 8}, false, s.Names, {name, name, name}});
    s.TopShared.push_back({2, std::string(64, 'A'), s.Names, {name, name, name}});
  }
  return s;
}

TEST(SummaryPageTest, StaysSmallAndEscapesWhatComesFromTheInventory) {
  // A name of 10,000 bytes whose 64th byte falls inside a two-byte character.
  std::string name = "xy<script>&'\"";
  while (name.size() < 10'000) name += "\xC3\xA9";  // é
  const Policy policy = DefaultPolicy();
  const std::string page =
      SummaryPage(Crowded(name), {"<b>fleet</b>", "inventory \"a&b\".txt", policy});

  EXPECT_LT(page.size(), 200u * 1024) << "the page must stay light for any inventory";
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("<title>&lt;b&gt;fleet&lt;/b&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("Inventory inventory &quot;a&amp;b&quot;.txt;"), std::string::npos);
  // The name is cut before the character that would be split, then marked as cut.
  std::string shown = "xy&lt;script&gt;&amp;&#39;&quot;";
  for (std::size_t bytes = 13; bytes + 2 <= 64; bytes += 2) shown += "\xC3\xA9";
  EXPECT_NE(page.find(shown + "\u2026,"), std::string::npos);
  EXPECT_NE(page.find("999,999,999,999"), std::string::npos);
  EXPECT_NE(page.find("(the 20 largest of 999,999,999,999)"), std::string::npos);
}

}  // namespace
}  // namespace nodestamp::inspectcmd
