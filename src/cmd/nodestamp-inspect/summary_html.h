// The page of nodestamp-inspect summary --html: one self-contained HTML file with inline CSS and
// inline SVG charts, no script, nothing fetched, readable offline and printable.
#pragma once

#include <string>
#include <string_view>

#include "fleet/summary.h"
#include "inspect/inspect.h"

namespace nodestamp::inspectcmd {

struct PageOptions {
  std::string_view title;   // empty for "Fleet summary: SOURCE"
  std::string_view source;  // the inventory's name
  const Policy& policy;
};

// The whole page. It depends only on the summary and the options (no clock, stable order), and
// holds aggregates and a bounded number of shortened names only, so it stays small for any fleet.
std::string SummaryPage(const fleet::Summary& summary, const PageOptions& options);

}  // namespace nodestamp::inspectcmd
