// Reading an inventory goes by blocks of whole lines. Each block is cut into one part per thread
// at line ends; the threads decode their parts on their own, and the parts are merged in order,
// so names, line numbers and the first error come out the same whatever the number of threads.
// No line may be longer than 1 MiB, whether it comes from a stream or from memory.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "domain/error.h"
#include "fleet/index.h"
#include "fleet/line.h"
#include "fleet/pool.h"
#include "inspect/inspect.h"

namespace nodestamp {
namespace {

using fleet::Entry;

constexpr std::size_t kBlockSize = std::size_t{8} << 20;
constexpr std::size_t kMaxLine = std::size_t{1} << 20;
constexpr std::string_view kTooLong = "line longer than 1 MiB";

// What one thread makes of its part of a block.
struct Part {
  std::string_view text;
  std::vector<Entry> entries;           // line relative to the part, first relative to digests
  std::vector<std::string_view> names;  // one per entry, in the block
  std::vector<Digest> digests;
  std::vector<LineProblem> problems;  // line relative to the part
  std::size_t lines = 0;
};

void DecodePart(Part& part, bool skip_invalid) {
  std::string_view text = part.text;
  // A compact line is some 250 bytes and carries about eight digests.
  part.entries.reserve(text.size() / 200);
  part.names.reserve(text.size() / 200);
  part.digests.reserve(text.size() / 25);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const auto number = static_cast<std::uint32_t>(++part.lines);
    Result<std::optional<fleet::LineView>> parsed = line.size() > kMaxLine
                                                        ? Fail(std::string(kTooLong))
                                                        : fleet::ReadInventoryLine(line, false);
    if (!parsed) {
      part.problems.push_back({number, parsed.error().message()});
      if (!skip_invalid) return;
      continue;
    }
    if (!*parsed) continue;
    const Fingerprint& fp = (*parsed)->Decoded.Fingerprint;
    Entry entry;
    entry.line = number;
    entry.first = static_cast<std::uint32_t>(part.digests.size());
    entry.version = fp.Version;
    entry.platform = fp.Platform;
    entry.architecture = fp.Architecture;
    for (const Signal& signal : fp.Signals) {
      const std::size_t t = signal.Type - 1u;  // 1 to 8 in a decoded fingerprint
      entry.present |= static_cast<std::uint8_t>(1u << t);
      entry.state[t] = signal.State;
      entry.count[t] = static_cast<std::uint8_t>(signal.Values.size());
      part.digests.insert(part.digests.end(), signal.Values.begin(), signal.Values.end());
    }
    part.entries.push_back(entry);
    part.names.push_back((*parsed)->Name);
  }
}

// Cuts text into up to count parts that end at line ends. The parts of the last block are
// emptied and used again, so that their arrays keep the memory they have touched.
void Cut(std::string_view text, std::size_t count, std::vector<Part>& parts) {
  std::size_t used = 0;
  std::size_t begin = 0;
  for (std::size_t i = 1; i <= count && begin < text.size(); ++i) {
    std::size_t end = i == count ? text.size() : text.size() * i / count;
    if (end < begin) end = begin;
    if (end < text.size()) {
      const std::size_t newline = text.find('\n', end);
      end = newline == std::string_view::npos ? text.size() : newline + 1;
    }
    if (end > begin) {
      if (used == parts.size()) parts.emplace_back();
      Part& part = parts[used++];
      part.text = text.substr(begin, end - begin);
      part.entries.clear();
      part.names.clear();
      part.digests.clear();
      part.problems.clear();
      part.lines = 0;
    }
    begin = end;
  }
  parts.resize(used);
}

// Fills a store block by block.
class Reader {
 public:
  explicit Reader(Inventory::Store& store) : store_(store) {}

  // Decodes a block of whole lines and appends it; the error names the first bad line.
  Result<void> AddBlock(std::string_view block) {
    const unsigned threads = fleet::ThreadCount(store_.options.Threads);
    Cut(block, threads, parts_);
    const bool skip = store_.options.SkipInvalid;
    if (auto done = fleet::Parallel(parts_.size(), threads,
                                    [&](std::size_t i) { DecodePart(parts_[i], skip); });
        !done) {
      return Fail(store_.source + ": " + done.error().message());
    }
    for (Part& part : parts_) {
      if (!part.problems.empty() && !skip) {
        return Fail(store_.source + ":" +
                    std::to_string(store_.lines + part.problems.front().Line) + ": " +
                    part.problems.front().Message);
      }
      for (LineProblem& problem : part.problems) {
        store_.skipped.push_back({store_.lines + problem.Line, std::move(problem.Message)});
      }
      if (store_.lines + part.lines > std::numeric_limits<std::uint32_t>::max() ||
          store_.digests.size() + part.digests.size() > std::numeric_limits<std::uint32_t>::max()) {
        return Fail(store_.source + ": too many lines for one inventory");
      }
      for (std::size_t i = 0; i < part.entries.size(); ++i) {
        Entry entry = part.entries[i];
        entry.name = store_.names.Intern(part.names[i]);
        entry.line += static_cast<std::uint32_t>(store_.lines);
        entry.first += static_cast<std::uint32_t>(store_.digests.size());
        store_.entries.push_back(entry);
      }
      store_.digests.insert(store_.digests.end(), part.digests.begin(), part.digests.end());
      store_.lines += part.lines;
    }
    store_.bytes += block.size();
    if (store_.options.Progress) store_.options.Progress(store_.lines, store_.bytes);
    return {};
  }

  // Builds the index once every block is in.
  Result<void> Finish() {
    std::vector<Part>().swap(parts_);
    if (store_.options.Indexing) store_.options.Indexing();
    if (auto built = store_.BuildIndex(); !built) {
      return Fail(store_.source + ": " + built.error().message());
    }
    return {};
  }

 private:
  Inventory::Store& store_;
  std::vector<Part> parts_;  // of the block being read
};

}  // namespace

Result<Inventory> Inventory::Read(std::FILE* stream, std::string_view source,
                                  const InventoryOptions& options) {
  Inventory inventory;
  Store& store = *inventory.store_;
  store.source = std::string(source);
  store.options = options;
  Reader reader(store);
  // Room for the lines a file of this size holds at most, so that the arrays never move; pages
  // that stay unused are never touched and cost no memory.
  struct stat status {};
  if (fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode)) {
    const auto lines = std::min<std::size_t>(static_cast<std::size_t>(status.st_size) / 150,
                                             std::numeric_limits<std::uint32_t>::max() / 64);
    store.entries.reserve(lines);
    store.digests.reserve(lines * 12);
  }
  std::string buffer(kBlockSize, '\0');
  std::size_t carry = 0;  // bytes of an unfinished line at the front of the buffer
  while (true) {
    if (buffer.size() < carry + kBlockSize) buffer.resize(carry + kBlockSize);
    errno = 0;
    const std::size_t got = std::fread(buffer.data() + carry, 1, kBlockSize, stream);
    if (std::ferror(stream)) {
      const int saved = errno;
      return Fail("read " + store.source + ": " +
                  (saved != 0 ? std::strerror(saved) : "read error"));
    }
    const std::size_t have = carry + got;
    if (got < kBlockSize) {
      if (auto added = reader.AddBlock(std::string_view(buffer.data(), have)); !added) {
        return std::unexpected(std::move(added.error()));
      }
      break;
    }
    const std::size_t newline = std::string_view(buffer.data(), have).rfind('\n');
    if (newline == std::string_view::npos) {
      if (have > kMaxLine) {
        return Fail(store.source + ":" + std::to_string(store.lines + 1) + ": " +
                    std::string(kTooLong));
      }
      carry = have;
      continue;
    }
    if (auto added = reader.AddBlock(std::string_view(buffer.data(), newline + 1)); !added) {
      return std::unexpected(std::move(added.error()));
    }
    carry = have - newline - 1;
    std::memmove(buffer.data(), buffer.data() + newline + 1, carry);
  }
  if (auto done = reader.Finish(); !done) return std::unexpected(std::move(done.error()));
  return inventory;
}

Result<Inventory> Inventory::Parse(std::string_view text, std::string_view source,
                                   const InventoryOptions& options) {
  Inventory inventory;
  Store& store = *inventory.store_;
  store.source = std::string(source);
  store.options = options;
  Reader reader(store);
  if (auto added = reader.AddBlock(text); !added) return std::unexpected(std::move(added.error()));
  if (auto done = reader.Finish(); !done) return std::unexpected(std::move(done.error()));
  return inventory;
}

}  // namespace nodestamp
