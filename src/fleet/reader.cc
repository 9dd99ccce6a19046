// Reading an inventory goes by blocks of whole lines. Each block is cut into parts at line ends;
// the threads decode the parts on their own, and the parts are merged in order, so names, line
// numbers and the first error come out the same whatever the number of threads.
// No line may be longer than 1 MiB, whether it comes from a stream or from memory. A stream is
// read by fleet/line_blocks.h.
#include <sys/stat.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <functional>
#include <limits>

#include "domain/error.h"
#include "fleet/index.h"
#include "fleet/inventory.h"
#include "fleet/line.h"
#include "fleet/line_blocks.h"
#include "fleet/pool.h"
#include "inspect/inspect.h"

namespace nodestamp {
namespace {

using fleet::Entry;
using fleet::kLineTooLong;
using fleet::kMaxLine;

constexpr std::size_t kBlockSize = std::size_t{8} << 20;

// What one thread makes of its part of a block.
struct Part {
  std::string_view text;
  std::vector<Entry> entries;           // line relative to the part, first relative to digests
  std::vector<std::string_view> names;  // one per entry, in the block
  std::vector<std::size_t> hashes;      // of each name
  std::vector<Digest> digests;
  std::vector<LineProblem> problems;  // line relative to the part
  std::size_t lines = 0;
};

void DecodePart(Part& part, bool skip_invalid) {
  std::string_view text = part.text;
  // A compact line is some 250 bytes and carries about eight digests.
  part.entries.reserve(text.size() / 200);
  part.names.reserve(text.size() / 200);
  part.hashes.reserve(text.size() / 200);
  part.digests.reserve(text.size() / 25);
  Fingerprint fp;  // decoded into line after line, so that its arrays are made once
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const auto number = static_cast<std::uint32_t>(++part.lines);
    Result<std::optional<std::string_view>> parsed = line.size() > kMaxLine
                                                         ? Fail(std::string(kLineTooLong))
                                                         : fleet::ReadInventoryLineInto(line, fp);
    if (!parsed) {
      part.problems.push_back({number, parsed.error().message()});
      if (!skip_invalid) return;
      continue;
    }
    if (!*parsed) continue;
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
      // One digest at a time: a signal holds one to three, too few for a call of memmove.
      for (const Digest& digest : signal.Values) part.digests.push_back(digest);
    }
    part.entries.push_back(entry);
    part.names.push_back(**parsed);
    part.hashes.push_back(fleet::NameTable::Hash(**parsed));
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
      part.hashes.clear();
      part.digests.clear();
      part.problems.clear();
      part.lines = 0;
    }
    begin = end;
  }
  parts.resize(used);
}

// Where a part's lines, entries and digests go in the store.
struct Place {
  std::size_t lines = 0;
  std::size_t entries = 0;
  std::size_t digests = 0;
};

// A block's parts, decoded, and where they go.
struct Block {
  std::vector<Part> parts;
  std::vector<Place> places;
  bool pending = false;  // decoded and placed, not yet merged
};

// Fills a store block by block. A block is merged into the store (its names interned in order,
// its entries and digests copied to their places) on one thread while the next block is decoded
// on the others, so that no core waits for the names.
class Reader {
 public:
  explicit Reader(Inventory::Store& store) : store_(store) {}

  // Decodes a block of whole lines while the block before it is merged; the error names the
  // first bad line. The text must stay as it is until the next AddBlock or Finish returns.
  // read_ahead, when given, is run beside the decoding: the next block is read meanwhile.
  Result<void> AddBlock(std::string_view text, const std::function<void()>& read_ahead = {}) {
    const unsigned threads = fleet::ThreadCount(store_.options.Threads);
    Block& block = blocks_[next_];
    Block& before = blocks_[1 - next_];
    // More parts than threads, so that the threads that merge and read find parts left to decode.
    Cut(text, threads == 1 ? 1 : threads * 4, block.parts);
    const bool skip = store_.options.SkipInvalid;
    const std::size_t merging = before.pending ? 1 : 0;
    const std::size_t reading = read_ahead ? 1 : 0;
    if (auto done = fleet::Parallel(block.parts.size() + merging + reading, threads,
                                    [&](std::size_t i) {
                                      if (i < reading) {
                                        read_ahead();
                                      } else if (i < reading + merging) {
                                        Merge(before);
                                      } else {
                                        DecodePart(block.parts[i - merging - reading], skip);
                                      }
                                    });
        !done) {
      return Fail(store_.source + ": " + done.error().message());
    }
    before.pending = false;
    block.places.clear();
    Place end{store_.lines, store_.entries.size(), store_.digests.size()};
    for (Part& part : block.parts) {
      if (!part.problems.empty() && !skip) {
        return Fail(store_.source + ":" + std::to_string(end.lines + part.problems.front().Line) +
                    ": " + part.problems.front().Message);
      }
      for (LineProblem& problem : part.problems) {
        store_.skipped.push_back({end.lines + problem.Line, std::move(problem.Message)});
      }
      block.places.push_back(end);
      end.lines += part.lines;
      end.entries += part.entries.size();
      end.digests += part.digests.size();
      if (end.lines > std::numeric_limits<std::uint32_t>::max() ||
          end.digests > std::numeric_limits<std::uint32_t>::max()) {
        return Fail(store_.source + ": too many lines for one inventory");
      }
    }
    store_.entries.resize(end.entries);
    store_.digests.resize(end.digests);
    store_.lines = end.lines;
    block.pending = true;
    next_ = 1 - next_;
    store_.bytes += text.size();
    if (store_.options.Progress) store_.options.Progress(store_.lines, store_.bytes);
    return {};
  }

  // Merges the last block; after it, no text given to AddBlock is looked at again.
  void Finish() {
    for (Block& block : blocks_) {
      if (block.pending) Merge(block);
      block.pending = false;
      std::vector<Part>().swap(block.parts);
    }
  }

  // Builds the index once every block is in.
  Result<void> Index() {
    if (store_.options.Indexing) store_.options.Indexing();
#if defined(__GLIBC__)
    // The parts' arrays of a large inventory were made and freed by every thread; give their
    // pages back before the index, the largest array of all, is made. A small one has few.
    if (store_.bytes > kBlockSize) malloc_trim(0);
#endif
    if (auto built = store_.BuildIndex(); !built) {
      return Fail(store_.source + ": " + built.error().message());
    }
    return {};
  }

 private:
  void Merge(const Block& block) {
    for (std::size_t p = 0; p < block.parts.size(); ++p) {
      const Part& part = block.parts[p];
      const Place& place = block.places[p];
      Entry* out = store_.entries.data() + place.entries;
      constexpr std::size_t kAhead = 8;  // names whose slots are fetched ahead
      for (std::size_t i = 0; i < part.entries.size(); ++i) {
        if (i + kAhead < part.entries.size()) store_.names.Prefetch(part.hashes[i + kAhead]);
        Entry entry = part.entries[i];
        entry.name = store_.names.Intern(part.names[i], part.hashes[i]);
        entry.line += static_cast<std::uint32_t>(place.lines);
        entry.first += static_cast<std::uint32_t>(place.digests);
        out[i] = entry;
      }
      std::copy(part.digests.begin(), part.digests.end(),
                store_.digests.begin() + static_cast<std::ptrdiff_t>(place.digests));
    }
  }

  Inventory::Store& store_;
  std::array<Block, 2> blocks_;
  std::size_t next_ = 0;  // the block AddBlock fills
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
  {
    // Three buffers in turn: while a block is decoded from one, the block before it is still
    // merged from another and the block after it is read into the third.
    fleet::LineBlocks blocks(stream, store.source, {.block_size = kBlockSize, .buffers = 3});
    Result<fleet::LineBlock> block = blocks.Next();
    while (true) {
      if (!block) return std::unexpected(std::move(block.error()));
      if (block->last) {
        if (auto added = reader.AddBlock(block->text); !added) {
          return std::unexpected(std::move(added.error()));
        }
        break;
      }
      Result<fleet::LineBlock> next = fleet::LineBlock{};
      if (auto added = reader.AddBlock(block->text, [&] { next = blocks.Next(); }); !added) {
        return std::unexpected(std::move(added.error()));
      }
      block = std::move(next);
    }
    reader.Finish();
  }  // the buffers go before the index is made
  if (auto done = reader.Index(); !done) return std::unexpected(std::move(done.error()));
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
  reader.Finish();
  if (auto done = reader.Index(); !done) return std::unexpected(std::move(done.error()));
  return inventory;
}

}  // namespace nodestamp
