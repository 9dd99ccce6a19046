// Feeds arbitrary content to the mount table reader, rootMountSource, through a fixture root whose
// "/proc/self/mountinfo" is a link to an in-memory file rewritten for every input. The reader's
// answer is compared with a plain model of the table: lines cut at line feeds, fields split at
// runs of white space, the first line with at least ten fields, "/" as its fifth field and a "-"
// with two fields after it giving the source; a line over 65,535 bytes met before that is an error.
//
// So that lines near the length limit are within the fuzzer's reach, the input is expanded first:
// the byte 0x01 followed by two bytes n (high, low) and a byte c stands for n copies of c.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/fingerprint/unicode/unicode.h"
#include "fuzz_input.h"
#include "infrastructure/collectors/linux/collect_internal.h"
#include "infrastructure/collectors/linux/file_access.h"

namespace {

using nodestamp::fuzzing::require;

constexpr std::size_t kMaxExpanded = std::size_t{4} << 20;

std::string expand(const std::uint8_t* data, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0x01 && i + 3 < size) {
      const std::size_t count = std::size_t{data[i + 1]} << 8 | data[i + 2];
      if (out.size() + count > kMaxExpanded) break;
      out.append(count, static_cast<char>(data[i + 3]));
      i += 3;
    } else {
      if (out.size() >= kMaxExpanded) break;
      out.push_back(static_cast<char>(data[i]));
    }
  }
  return out;
}

// The fixture root, made once: its mount table is a link to a memory file kept open here. The
// record is trivially destructible, so the clean-up at exit still finds the root's name.
struct fixture {
  char root[64] = "/tmp/nodestamp-mountinfo-fuzz-XXXXXX";
  int fd = -1;
};

fixture theFixture;

void removeFixture() {
  std::error_code ignored;
  std::filesystem::remove_all(theFixture.root, ignored);
}

const fixture& madeFixture() {
  if (theFixture.fd >= 0) return theFixture;
  require(::mkdtemp(theFixture.root) != nullptr);
  theFixture.fd = ::memfd_create("mountinfo", MFD_CLOEXEC);
  require(theFixture.fd >= 0);
  const std::string root = theFixture.root;
  std::filesystem::create_directories(root + "/proc/self");
  std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(theFixture.fd),
                                  root + "/proc/self/mountinfo");
  std::atexit(removeFixture);
  return theFixture;
}

void store(const fixture& f, std::string_view content) {
  require(::ftruncate(f.fd, 0) == 0);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n =
        ::pwrite(f.fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    require(n > 0);
    done += static_cast<std::size_t>(n);
  }
}

bool whiteSpace(std::string_view text, std::size_t offset, std::size_t& length) {
  const auto d = nodestamp::unicode::DecodeUtf8(text, offset);
  length = d.length;
  return d.valid && nodestamp::unicode::IsWhiteSpace(d.code_point);
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  std::size_t length = 0;
  for (std::size_t i = 0; i < line.size(); i += length) {
    if (whiteSpace(line, i, length)) {
      if (start != std::string_view::npos) out.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
  }
  if (start != std::string_view::npos) out.push_back(line.substr(start));
  return out;
}

std::optional<std::string_view> modelSource(std::string_view line) {
  const auto f = fields(line);
  if (f.size() < 10 || f[4] != "/") return std::nullopt;
  for (std::size_t i = 0; i + 2 < f.size(); ++i) {
    if (f[i] == "-") return f[i + 2];
  }
  return std::nullopt;
}

// The model's answer: the source, "" for no root line, nullopt for an error.
std::optional<std::string> model(std::string_view table) {
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    if (line.size() > nodestamp::linuxhost::kMaxLineBytes) return std::nullopt;
    if (const auto source = modelSource(line)) return std::string(*source);
    if (end == std::string_view::npos) break;
    table.remove_prefix(end + 1);
  }
  return std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fixture& f = madeFixture();
  const std::string table = expand(data, size);
  store(f, table);
  const auto got = nodestamp::linuxhost::rootMountSource(f.root);
  const auto want = model(table);
  if (!want) {
    require(!got.has_value());
    require(got.error().message().ends_with(": line longer than 65535 bytes"));
    return 0;
  }
  require(got.has_value());
  require(*got == *want);
  return 0;
}
