// The options and operands of every command of nodestamp-inspect, read by one parser that knows
// which command takes which option.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "domain/error.h"
#include "fleet/inventory.h"
#include "inspect/inspect.h"

namespace nodestamp::inspectcmd {

// The options and operands after the command's name.
struct Arguments {
  bool help = false;
  bool json = false;
  bool skip_invalid = false;
  Policy policy = DefaultPolicy();
  CloneOptions clones;
  std::optional<std::string_view> html;  // summary's page: a file, or "-" for standard output
  std::optional<std::string_view> title;
  std::vector<std::string_view> operands;
};

// Reads the arguments after command, which is one of decode, compare, match, clones, summary and
// export. decode takes no option; compare takes the policy and --json; match, clones and summary
// take those and --skip-invalid; clones and summary take --shared-limit, clones --all-members,
// summary --html and --title; export takes --skip-invalid only. Every command takes --help.
[[nodiscard]] Result<Arguments> ParseArguments(std::span<const std::string_view> args,
                                               std::string_view command);

}  // namespace nodestamp::inspectcmd
