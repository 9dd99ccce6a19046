// The help text of nodestamp-inspect: every command, its options and its exit statuses.
#pragma once

#include <string_view>

namespace nodestamp::inspectcmd {

extern const std::string_view kHelp;

}  // namespace nodestamp::inspectcmd
