/*
 * Turns the words after a nodestamp-inspect command name into Arguments. A word starting with "-"
 * is an option, except "-" itself and every word after "--"; all other words are operands. Which
 * options exist, and which take a value, depends on the command. A value comes after "=" or is the
 * next word. Numbers and signal lists are checked by the helpers above ParseArguments, and the
 * first bad word ends parsing with a Fail message. The rules between options are checked only
 * after every word is read.
 */
#include "cmd/nodestamp-inspect/arguments.h"

#include <charconv>
#include <string>

#include "domain/fingerprint/names.h"

namespace nodestamp::inspectcmd {
namespace {

Result<std::size_t> ParseSharedLimit(std::string_view value) {
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // from_chars stops at the first non-digit, so "4x" reads 4 but leaves end at 'x' and is refused;
  // a leading '-' is refused for an unsigned type, and n < 1 refuses 0.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 1) {
    return Fail("--shared-limit wants a whole number from 1, not \"" + std::string(value) + "\"");
  }
  return n;
}

Result<std::size_t> ParseMinSame(std::string_view value) {
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // Unlike --shared-limit, 0 is accepted here; the top is kMaxSignalType.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
      n > kMaxSignalType) {
    return Fail("--min-same wants a number from 0 to " + std::to_string(kMaxSignalType) +
                ", not \"" + std::string(value) + "\"");
  }
  return n;
}

Result<std::vector<SignalType>> ParseSignals(std::string_view list) {
  std::vector<SignalType> types;
  // An empty value or "none" gives an empty list, so NeverChanged ends up cleared.
  if (list.empty() || list == "none") return types;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    SignalType type = 0;
    for (SignalType t = 1; t <= kMaxSignalType; ++t) {
      // An item matches a name in kSignalNames or a single digit equal to the type, so "3" selects
      // type 3.
      if (item == kSignalNames[t] || (item.size() == 1 && item[0] == '0' + t)) type = t;
    }
    // One item that matches neither fails the whole list.
    if (type == 0) return Fail("--never-change: unknown signal \"" + std::string(item) + "\"");
    types.push_back(type);
    if (comma == std::string_view::npos) break;
    // Drops the item and its comma, so the loop goes on with the rest of the list.
    list.remove_prefix(comma + 1);
  }
  return types;
}

}  // namespace

Result<Arguments> ParseArguments(std::span<const std::string_view> args, std::string_view command) {
  // True for compare, match, clones and summary: every command but decode and export takes the
  // policy options and --json.
  const bool compare = command != "decode" && command != "export";
  const bool fleet =
      command == "match" || command == "clones" || command == "summary" || command == "export";
  const bool summary = command == "summary";
  Arguments parsed;
  bool operands_only = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (operands_only || arg == "-" || !arg.starts_with("-")) {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      operands_only = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    // An option the command doesn't accept gets false here. So for decode, "--min-same=3" fails
    // with "takes no value" instead of "unknown option".
    const bool takes_value = (compare && (name == "--min-same" || name == "--never-change")) ||
                             ((command == "clones" || summary) && name == "--shared-limit") ||
                             (summary && (name == "--html" || name == "--title"));
    if (equals != std::string_view::npos && !takes_value) {
      return Fail("option " + std::string(name) + " takes no value");
    }
    std::string_view value;
    if (takes_value) {
      if (equals != std::string_view::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next word is taken even if it starts with "-", so "--title -x" sets the title to
        // "-x".
        value = args[++i];
      } else {
        return Fail("option " + std::string(name) + " needs a value");
      }
    }
    if (name == "--help" || name == "-h") {
      parsed.help = true;
    } else if (compare && name == "--json") {
      parsed.json = true;
    } else if (fleet && name == "--skip-invalid") {
      parsed.skip_invalid = true;
    } else if (command == "clones" && name == "--all-members") {
      parsed.clones.AllMembers = true;
    } else if (name == "--shared-limit" && takes_value) {
      auto n = ParseSharedLimit(value);
      if (!n) return std::unexpected(std::move(n.error()));
      parsed.clones.SharedLimit = *n;
    } else if (name == "--html" && takes_value) {
      parsed.html = value;
    } else if (name == "--title" && takes_value) {
      parsed.title = value;
    } else if (name == "--min-same" && takes_value) {
      auto n = ParseMinSame(value);
      if (!n) return std::unexpected(std::move(n.error()));
      parsed.policy.MinSame = *n;
    } else if (name == "--never-change" && takes_value) {
      auto types = ParseSignals(value);
      if (!types) return std::unexpected(std::move(types.error()));
      // A later --never-change replaces an earlier one instead of adding to it.
      parsed.policy.NeverChanged = std::move(*types);
    } else {
      return Fail("unknown option \"" + std::string(arg) + "\"");
    }
  }
  // These checks run after the loop, so the order of the options doesn't change the outcome.
  if (parsed.json && parsed.html) return Fail("--json and --html exclude each other");
  if (parsed.title && !parsed.html) return Fail("--title goes with --html");
  return parsed;
}

}  // namespace nodestamp::inspectcmd
