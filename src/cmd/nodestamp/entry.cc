/*
 * Runs the command from argv to exit status. Main turns argv into string views and lets cli::Parse
 * decide the output form. It then calls the accepted hook and builds this machine's collector and
 * codec and the unmasked namespace key, which it hands to Run. Run generates the text, adds the
 * line end and writes it in one fwrite. A parse failure gives status 2, and a generation or write
 * failure gives status 1, each reported as one line on err.
 */
#include "cmd/nodestamp/entry.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "application/generate/generate.h"
#include "composition/this_machine.h"
#include "config/key.h"
#include "infrastructure/cli/options.h"

namespace nodestamp::entry {
namespace {

// Prints the error's full message, wrapped contexts included, and passes the status through so
// callers can return it in one expression.
int Report(std::FILE* err, const Error& error, int status) {
  std::fprintf(err, "%s\n", error.message().c_str());
  return status;
}

}  // namespace

int Run(const Collector& collector, const Codec& codec, bool full_output,
        std::span<const std::uint8_t> key, std::FILE* out, std::FILE* err) {
  auto text = generation::Generate(collector, codec, full_output, key);
  if (!text) return Report(err, text.error(), kExitFailure);
  // Generate's text carries no line end; it is added here so the whole line goes out in a single
  // fwrite.
  text->push_back('\n');
  // A lost fingerprint must not look like success: check the write and the final flush, as the
  // standard tools do for "nodestamp > /dev/full".
  errno = 0;
  // A short fwrite fails this check before the flush is tried, and a failed flush or a set error
  // flag also counts as a lost line.
  const bool written = std::fwrite(text->data(), 1, text->size(), out) == text->size();
  if (!written || std::fflush(out) != 0 || std::ferror(out)) {
    // Saved before fprintf, which may itself change errno; when no call set errno, the fixed text
    // "write error" is printed instead.
    const int saved = errno;
    std::fprintf(err, "write standard output: %s\n",
                 saved != 0 ? std::strerror(saved) : "write error");
    return kExitFailure;
  }
  return kExitSuccess;
}

int Main(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
         ArgumentsAccepted accepted) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  auto full_output = cli::Parse(arguments);
  if (!full_output) return Report(err, full_output.error(), kExitUsage);
  // The hook runs only after the arguments are accepted, so a refused argument list returns status
  // 2 before the hook, the machine or the key is touched.
  if (accepted != nullptr) accepted();
  const composition::ThisMachine machine;
  const std::vector<std::uint8_t> key = config::NamespaceKey();
  return Run(machine.collector, machine.compact_codec, *full_output, key, out, err);
}

}  // namespace nodestamp::entry
