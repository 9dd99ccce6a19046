// The page is written as one string from the summary's aggregates: a few labelled figures, then
// one section per question (signal states, changes between sightings, architectures, clone groups
// and shared identifiers), each chart an inline SVG with a <title> and, beside it, a table with
// the same numbers for screen readers and for print. Charts scale to the section's width through
// their viewBox; colours carry no meaning alone, since every segment has its count in the table
// and its label in its tooltip. Every text that comes from the input (names, the title, the
// inventory's name) is escaped, and names are shortened, so the page's size has a fixed bound
// whatever the inventory holds.
#include "cmd/nodestamp-inspect/summary_html.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "cmd/nodestamp-inspect/summary.h"
#include "domain/fingerprint/names.h"
#include "fleet/inventory.h"

namespace nodestamp::inspectcmd {
namespace {

constexpr std::size_t kNameChars = 64;  // bytes of a name shown, cut at a character boundary

// Escapes the five characters that matter in HTML text and in quoted attributes, appending to out
// so the page is built in one string; every other byte, UTF-8 included, is copied unchanged.
void Escape(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

std::string Escaped(std::string_view text) {
  std::string out;
  Escape(out, text);
  return out;
}

// A name cut to kNameChars bytes without splitting a UTF-8 sequence, with an ellipsis when cut.
std::string Shortened(std::string_view name) {
  // A name of at most 64 bytes is kept whole, with no ellipsis.
  if (name.size() <= kNameChars) return std::string(name);
  // From the first dropped byte the loop steps back over UTF-8 continuation bytes (10xxxxxx) to a
  // lead byte, so a sequence crossing the cut is dropped whole: if bytes 63 and 64 form one
  // two-byte character, byte 64 is a continuation, end becomes 63 and 63 bytes are kept.
  std::size_t end = kNameChars;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  // The ellipsis is three UTF-8 bytes, so a shortened name is at most 67 bytes before escaping.
  return std::string(name.substr(0, end)) + "\u2026";
}

std::string Percent(std::size_t part, std::size_t whole) {
  if (whole == 0) return "0%";
  // Rounds half up in integers: part*1000/whole is tenths of a percent, and adding 5 before
  // dividing by 10 rounds; 1 of 8 gives 125, 130, then 13%, and 2 of 3 gives 666, 671, then 67%.
  return std::to_string((part * 1000 / whole + 5) / 10) + "%";
}

// One column of counts as a chart draws it; an array of these is in the same order as the counts
// in each row it describes.
struct Series {
  std::string_view label;
  std::string_view colour;
};

// The order here matches the order SummaryPage fills each row of states in: available,
// unavailable, failed, not collected.
constexpr std::array<Series, 4> kStates = {{{"available", "#2e7d32"},
                                            {"unavailable", "#9e9e9e"},
                                            {"failed", "#c62828"},
                                            {"not collected", "#e8e8e8"}}};

constexpr std::array<Series, 5> kVerdicts = {{{"same", "#2e7d32"},
                                              {"changed", "#c62828"},
                                              {"appeared", "#1565c0"},
                                              {"vanished", "#ef6c00"},
                                              {"absent", "#e8e8e8"}}};

// One item per series, with a 12-unit swatch hidden from screen readers since the label beside it
// says the same.
template <std::size_t N>
std::string Legend(const std::array<Series, N>& series) {
  std::string out = "<ul class=\"legend\">";
  for (const Series& s : series) {
    out +=
        "<li><svg width=\"12\" height=\"12\" aria-hidden=\"true\"><rect width=\"12\" "
        "height=\"12\" fill=\"" +
        std::string(s.colour) + "\" stroke=\"#555\" stroke-width=\"0.5\"/></svg> " +
        std::string(s.label) + "</li>";
  }
  return out + "</ul>";
}

// One stacked bar per signal, each as long as the whole, with its segments' counts written in
// those wide enough to hold them.
template <std::size_t N>
std::string StackedChart(std::string_view title, const std::array<Series, N>& series,
                         const std::array<std::array<std::size_t, N>, 9>& rows, std::size_t whole) {
  // Units are viewBox units: 160 for signal names, 420 for the bar and 4 to spare make 584 wide,
  // and 8 rows of 26 make 208 high; the CSS width scales the whole.
  constexpr int kLabel = 160, kBar = 420, kRow = 26, kHeight = 18;
  std::string out = "<svg class=\"chart\" viewBox=\"0 0 " + std::to_string(kLabel + kBar + 4) +
                    " " + std::to_string(8 * kRow) + "\" role=\"img\"><title>" + Escaped(title) +
                    "</title>";
  // Rows are indexed by signal type from 1 to 8, so row 0 of rows is never read.
  for (SignalType t = 1; t <= 8; ++t) {
    const int y = (t - 1) * kRow;
    out += "<text x=\"0\" y=\"" + std::to_string(y + 13) + "\">" + std::string(SignalName(t)) +
           "</text>";
    // Segments are laid end to end from the label column: each starts where the last ended and is
    // its share of whole times 420, so a row whose counts sum to whole ends at 580.
    double x = kLabel;
    for (std::size_t k = 0; k < N; ++k) {
      const std::size_t n = rows[t][k];
      // Zero counts draw no empty rectangle or tooltip; a whole of zero draws only the signal
      // names and never divides by zero.
      if (n == 0 || whole == 0) continue;
      const double width =
          static_cast<double>(kBar) * static_cast<double>(n) / static_cast<double>(whole);
      char geometry[96];
      std::snprintf(geometry, sizeof geometry, "x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\"",
                    x, y, width, kHeight);
      out += "<rect " + std::string(geometry) + " fill=\"" + std::string(series[k].colour) +
             "\"><title>" + std::string(SignalName(t)) + ": " + std::string(series[k].label) + " " +
             ThousandsSeparated(n) + " of " + ThousandsSeparated(whole) + " (" + Percent(n, whole) +
             ")</title></rect>";
      const std::string label = ThousandsSeparated(n);
      // A count is written inside its segment only when the segment is at least 9 units per
      // character plus 6: "58" needs 24, and 58 of 1,000 names is 24.4 units wide, so it just
      // fits.
      if (width >= 9.0 * static_cast<double>(label.size()) + 6.0) {
        char where[64];
        std::snprintf(where, sizeof where, "x=\"%.1f\" y=\"%d\"", x + width / 2, y + 13);
        // The last series has the lightest colour in both arrays, so its count is drawn in dark
        // text and the others in white.
        out += "<text class=\"" + std::string(k + 1 == N ? "in dark" : "in") + "\" " + where + ">" +
               label + "</text>";
      }
      x += width;
    }
  }
  return out + "</svg>";
}

// The same numbers as the stacked chart, with scoped row and column headers so a screen reader
// names the signal and column of each cell.
template <std::size_t N>
std::string CountTable(std::string_view caption, const std::array<Series, N>& series,
                       const std::array<std::array<std::size_t, N>, 9>& rows) {
  std::string out = "<table><caption>" + std::string(caption) +
                    "</caption><thead><tr><th scope=\"col\">signal</th>";
  for (const Series& s : series) out += "<th scope=\"col\">" + std::string(s.label) + "</th>";
  out += "</tr></thead><tbody>";
  for (SignalType t = 1; t <= 8; ++t) {
    out += "<tr><th scope=\"row\">" + std::string(SignalName(t)) + "</th>";
    for (std::size_t k = 0; k < N; ++k) out += "<td>" + ThousandsSeparated(rows[t][k]) + "</td>";
    out += "</tr>";
  }
  return out + "</tbody></table>";
}

// Bars for the names of each architecture, largest first is the order of the codes.
std::string ArchitectureChart(const fleet::Summary& s) {
  // 110 for the label, 364 for the bar and 110 for the count beside it make 584, the width of the
  // stacked charts, so they scale alike.
  constexpr int kLabel = 110, kBar = 364, kRow = 26, kHeight = 18;  // as wide as the others
  std::size_t most = 0;
  // Bars are scaled to the largest count, not to all names: counts of 300 and 100 give widths of
  // 364 and about 121.3.
  for (const auto& [code, n] : s.Architectures) most = std::max(most, n);
  // At least one row high, so an empty map still gives a viewBox of nonzero height.
  const int rows = static_cast<int>(std::max<std::size_t>(s.Architectures.size(), 1));
  std::string out = "<svg class=\"chart\" viewBox=\"0 0 " + std::to_string(kLabel + kBar + 110) +
                    " " + std::to_string(rows * kRow) +
                    "\" role=\"img\"><title>Names by architecture of their last "
                    "sighting</title>";
  int y = 0;
  for (const auto& [code, n] : s.Architectures) {
    const double width =
        static_cast<double>(kBar) * static_cast<double>(n) / static_cast<double>(most);
    char geometry[128];
    std::snprintf(geometry, sizeof geometry,
                  "x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"#1565c0\"", kLabel, y,
                  width, kHeight);
    out += "<text x=\"0\" y=\"" + std::to_string(y + 13) + "\">" + ArchitectureText(code) +
           "</text><rect " + geometry + "><title>" + ArchitectureText(code) + ": " +
           ThousandsSeparated(n) + " names</title></rect>";
    // The count and its share of all names sit 6 units past the end of the bar.
    std::snprintf(geometry, sizeof geometry, "x=\"%.1f\" y=\"%d\"", kLabel + width + 6, y + 13);
    out += "<text " + std::string(geometry) + ">" + ThousandsSeparated(n) + " (" +
           Percent(n, s.Names) + ")</text>";
    y += kRow;
  }
  return out + "</svg>";
}

// One row per code, in the map's ascending order, with its count and share of whole; text turns a
// code into words, such as ArchitectureText or PlatformText.
std::string CodeTable(std::string_view caption, std::string_view what,
                      const std::map<std::uint8_t, std::size_t>& counts, std::size_t whole,
                      std::string (*text)(std::uint8_t)) {
  std::string out = "<table><caption>" + std::string(caption) + "</caption><thead><tr><th " +
                    "scope=\"col\">" + std::string(what) +
                    "</th><th scope=\"col\">names</th><th scope=\"col\">share</th></tr></thead>"
                    "<tbody>";
  for (const auto& [code, n] : counts) {
    out += "<tr><th scope=\"row\">" + text(code) + "</th><td>" + ThousandsSeparated(n) +
           "</td><td>" + Percent(n, whole) + "</td></tr>";
  }
  return out + "</tbody></table>";
}

// Each name is shortened on raw bytes before it is escaped, so an escape sequence is never cut;
// names beyond those listed are counted as "and N more".
std::string NameCell(const std::vector<std::string>& first, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (i > 0) out += ", ";
    Escape(out, Shortened(first[i]));
  }
  if (count > first.size()) out += " and " + ThousandsSeparated(count - first.size()) + " more";
  return out;
}

std::string Signals(const std::vector<SignalType>& types) {
  std::string out;
  for (std::size_t i = 0; i < types.size(); ++i) {
    out += (i > 0 ? ", " : "") + std::string(SignalName(types[i]));
  }
  return out;
}

// Empty when every item is listed; otherwise the caption says the table holds only the largest.
std::string Shown(std::size_t shown, std::size_t all) {
  if (shown == all) return "";
  return " (the " + ThousandsSeparated(shown) + " largest of " + ThousandsSeparated(all) + ")";
}

std::string GroupTable(const fleet::Summary& s) {
  // A sentence takes the table's place when there is no group, so no empty table is written.
  if (s.CloneGroups == 0) return "<p>No clone group.</p>";
  std::string out = "<table class=\"list\"><caption>Clone groups, most names first" +
                    Shown(s.TopGroups.size(), s.CloneGroups) +
                    "</caption><thead><tr><th scope=\"col\">names</th><th scope=\"col\">kind</th>"
                    "<th scope=\"col\">shared</th><th scope=\"col\">first names</th></tr></thead>"
                    "<tbody>";
  for (const fleet::GroupOutline& g : s.TopGroups) {
    out += "<tr><td>" + ThousandsSeparated(g.Members) + "</td><td>" +
           (g.SameMachine ? "one machine under several names" : "cloned identity") + "</td><td>" +
           Signals(g.Shared) + "</td><td class=\"names\">" + NameCell(g.FirstNames, g.Members) +
           "</td></tr>";
  }
  return out + "</tbody></table>";
}

std::string SharedTable(const fleet::Summary& s) {
  if (s.SharedIdentifiers == 0) return "<p>No shared identifier.</p>";
  std::string out = "<table class=\"list\"><caption>Shared identifiers, most names first" +
                    Shown(s.TopShared.size(), s.SharedIdentifiers) +
                    "</caption><thead><tr><th scope=\"col\">names</th><th scope=\"col\">signal"
                    "</th><th scope=\"col\">digest</th><th scope=\"col\">first names</th></tr>"
                    "</thead><tbody>";
  for (const fleet::SharedIdentifierOutline& id : s.TopShared) {
    // Only the first 16 characters of each digest are shown, escaped like every other text taken
    // from the summary.
    out += "<tr><td>" + ThousandsSeparated(id.Names) + "</td><td>" +
           std::string(SignalName(id.Type)) + "</td><td><code>" + Escaped(id.Digest.substr(0, 16)) +
           "</code></td><td class=\"names\">" + NameCell(id.FirstNames, id.Names) + "</td></tr>";
  }
  return out + "</tbody></table>";
}

// The policy as its minimum of same signals and the signals that must never change, or "none" when
// that list is empty.
std::string PolicyText(const Policy& policy) {
  std::string text =
      "at least " + std::to_string(policy.MinSame) + " signals the same, never changed: ";
  if (policy.NeverChanged.empty()) text += "none";
  for (std::size_t i = 0; i < policy.NeverChanged.size(); ++i) {
    text += (i > 0 ? ", " : "") + std::string(SignalName(policy.NeverChanged[i]));
  }
  return text;
}

// The div around each dt and dd pair is what the flex layout of dl.figures turns into one box.
std::string Figure(std::string_view label, std::size_t n) {
  return "<div><dt>" + std::string(label) + "</dt><dd>" + ThousandsSeparated(n) + "</dd></div>";
}

// Embedded so the page needs no other file; print-color-adjust keeps the chart colours on paper,
// overflow-wrap lets long titles and names break anywhere, and sections avoid splitting across
// printed pages.
constexpr std::string_view kStyle = R"(
:root { color-scheme: light; }
body { font: 15px/1.45 system-ui, "DejaVu Sans", sans-serif; color: #1a1a1a; background: #fff;
       max-width: 64rem; margin: 1.5rem auto; padding: 0 1rem;
       -webkit-print-color-adjust: exact; print-color-adjust: exact; }
h1 { font-size: 1.5rem; margin: 0 0 .25rem; overflow-wrap: anywhere; }
h2 { font-size: 1.15rem; margin: 1.75rem 0 .5rem; border-bottom: 1px solid #ccc; }
p.source { margin: 0; color: #444; overflow-wrap: anywhere; }
dl.figures { display: flex; flex-wrap: wrap; gap: .75rem; margin: 1rem 0 0; }
dl.figures div { border: 1px solid #ccc; border-radius: 4px; padding: .35rem .8rem; }
dl.figures dt { font-size: .8rem; color: #444; }
dl.figures dd { margin: 0; font-size: 1.35rem; font-weight: 600; font-variant-numeric: tabular-nums; }
.pair { display: flex; flex-wrap: wrap; gap: .75rem 2.5rem; align-items: flex-start; }
.pair > div { flex: 0 1 auto; min-width: 0; }
.pair > div:first-child { flex: 1 1 100%; max-width: 44rem; }
svg.chart { width: 100%; height: auto; font: 13px system-ui, "DejaVu Sans", sans-serif; }
svg.chart text { fill: #1a1a1a; dominant-baseline: auto; }
svg.chart text.in { fill: #fff; text-anchor: middle; }
svg.chart text.in.dark { fill: #1a1a1a; }
ul.legend { list-style: none; padding: 0; margin: .25rem 0 0; display: flex; flex-wrap: wrap;
            gap: .9rem; font-size: .85rem; }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; font-size: .9rem;
        margin-bottom: .75rem; }
caption { text-align: left; font-size: .85rem; color: #444; padding-bottom: .25rem; }
th, td { padding: .15rem .6rem; border-bottom: 1px solid #e2e2e2; }
th { text-align: left; font-weight: 600; white-space: nowrap; }
td { text-align: right; }
table.list td { text-align: left; vertical-align: top; }
table.list td:first-child { text-align: right; }
td.names { overflow-wrap: anywhere; }
footer { margin-top: 2rem; font-size: .8rem; color: #555; }
@media print {
  body { max-width: none; margin: 0; font-size: 11pt; }
  section { break-inside: avoid; }
}
)";

}  // namespace

std::string SummaryPage(const fleet::Summary& s, const PageOptions& options) {
  // Without a title, the inventory's name, "standard input" or the operand, makes one; both come
  // from the input, so the title is escaped wherever it is written.
  const std::string title = options.title.empty() ? "Fleet summary: " + std::string(options.source)
                                                  : std::string(options.title);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>";
  Escape(out, title);
  out += "</title>\n<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n<header><h1>";
  Escape(out, title);
  out += "</h1><p class=\"source\">Inventory ";
  Escape(out, options.source);
  out += "; policy: " + PolicyText(options.policy) + ".</p>\n<dl class=\"figures\">" +
         Figure("Lines", s.Lines) + Figure("Names", s.Names) +
         Figure("Seen more than once", s.Resighted) + Figure("Clone groups", s.CloneGroups) +
         Figure("Cloned identities", s.ClonedIdentities) +
         Figure("Shared identifiers", s.SharedIdentifiers) + "</dl></header>\n";

  // Rows are 9 long so a signal type indexes them directly; row 0 stays zero and is never drawn.
  std::array<std::array<std::size_t, 4>, 9> states{};
  std::array<std::array<std::size_t, 5>, 9> verdicts{};
  for (SignalType t = 1; t <= 8; ++t) {
    const fleet::StateCounts& c = s.Signals[t];
    states[t] = {c.Available, c.Unavailable, c.Failed, c.NotCollected};
    const fleet::VerdictCounts& v = s.Verdicts[t];
    verdicts[t] = {v.Same, v.Changed, v.Appeared, v.Vanished, v.Absent};
  }

  // States are drawn as shares of all names, since each name's last sighting has exactly one state
  // per signal.
  out += "<section><h2>Signals on the last sighting of each name</h2><div class=\"pair\"><div>" +
         StackedChart("Signal states of " + ThousandsSeparated(s.Names) + " names", kStates, states,
                      s.Names) +
         Legend(kStates) + "</div><div>" + CountTable("Names by signal state", kStates, states) +
         "</div></div></section>\n";

  out += "<section><h2>What changed between the first and last sighting</h2>";
  // With no name seen twice there is no verdict to draw, so a sentence replaces the chart and
  // table.
  if (s.Resighted == 0) {
    out += "<p>No name was seen more than once.</p>";
  } else {
    // Verdict bars are scaled to the names seen more than once, not to all names, so each full bar
    // is one resighted name per verdict.
    out += "<p>" + ThousandsSeparated(s.Resighted) +
           (s.Resighted == 1 ? " name was" : " names were") +
           " seen more than once; each is counted once, its first sighting against its last."
           "</p><div class=\"pair\"><div>" +
           StackedChart(
               "Verdicts of " + ThousandsSeparated(s.Resighted) + " names seen more than once",
               kVerdicts, verdicts, s.Resighted) +
           Legend(kVerdicts) + "</div><div>" + CountTable("Names by verdict", kVerdicts, verdicts) +
           "</div></div>";
  }
  out += "</section>\n";

  out += "<section><h2>Architectures and platforms</h2>";
  // With no name there is nothing to chart or share out, so one sentence stands for the whole
  // section.
  if (s.Names == 0) {
    out += "<p>No name.</p>";
  } else {
    out += "<div class=\"pair\"><div>" + ArchitectureChart(s) + "</div><div>" +
           CodeTable("Names by architecture", "architecture", s.Architectures, s.Names,
                     ArchitectureText) +
           CodeTable("Names by platform", "platform", s.Platforms, s.Names, PlatformText) +
           "</div></div>";
  }
  out += "</section>\n";

  // Each list section has a fixed heading and explanation, then its table or its sentence for an
  // empty list.
  out +=
      "<section><h2>Clone groups</h2><p>Names that share a digest of a signal that identifies "
      "one machine.</p>" +
      GroupTable(s) + "</section>\n";
  out +=
      "<section><h2>Shared identifiers</h2><p>Digests held by so many names that they link "
      "none of them.</p>" +
      SharedTable(s) + "</section>\n";
  out +=
      "<footer>Made by nodestamp-inspect summary from the inventory alone.</footer>\n"
      "</body>\n</html>\n";
  // The page is returned whole; RunSummary writes it in one piece through WriteWhole.
  return out;
}

}  // namespace nodestamp::inspectcmd
