// The summary command of nodestamp-inspect: a fleet at a glance, as a few lines of text, one JSON
// object or one self-contained HTML page.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "domain/fingerprint/types.h"
#include "fleet/summary.h"
#include "inspect/inspect.h"

namespace nodestamp::inspectcmd {

struct SummaryArguments {
  bool json = false;
  bool skip_invalid = false;
  Policy policy = DefaultPolicy();
  CloneOptions clones;                     // the shared limit of the clone search
  std::vector<std::string_view> operands;  // INVENTORY
  // The page's file, already open for writing (it is created before the program confines
  // itself), and its name for messages; null for text or JSON on standard output.
  std::FILE* html = nullptr;
  std::string_view html_name;
  std::string_view title;  // the page's title; empty for the default
};

// summary: 0 when the summary was written, 2 on trouble. An INVENTORY of "-" is read from in.
int RunSummary(const SummaryArguments& args, std::FILE* in, std::FILE* out, std::FILE* err);

// The text form: a few lines a person reads at a glance.
std::string SummaryText(const fleet::Summary& summary);

// The JSON form: one object on one line.
std::string SummaryJSON(const fleet::Summary& summary);

// A count with thousands separators: 1234567 is "1,234,567".
std::string Grouped(std::size_t n);

// An architecture code with its name where it has one: "1 x86-64", "2 arm64", "4".
std::string ArchitectureText(Architecture code);

// A platform code with its name where it has one: "1 linux", "3".
std::string PlatformText(Platform code);

}  // namespace nodestamp::inspectcmd
