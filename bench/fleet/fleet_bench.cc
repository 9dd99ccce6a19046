// Prints how long an inventory takes to read and index, to answer queries and to find its clone
// groups, and the peak resident memory after each step. Each file of queries is measured on its
// own, so that kinds of queries (re-runs, machines of a hot family with a replaced part, machines
// never enrolled) show their own cost per query. scripts/fleet_bench.sh runs it on inventories
// from tools/fleet/make_inventory.
//
//   fleet_bench INVENTORY QUERIES [QUERIES...]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fleet/inventory.h"
#include "fleet/line.h"
#include "inspect/inspect.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor time of the whole process so far, user and system, in seconds.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

std::vector<std::string> Lines(const char* path) {
  std::vector<std::string> lines;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return lines;
  std::string text;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// Runs work(i) for i in [0, count) on every core, in contiguous slices.
template <typename Work>
void OnEveryCore(std::size_t count, Work work) {
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::jthread> pool;
  for (std::size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (std::size_t i = count * t / threads; i < count * (t + 1) / threads; ++i) work(i);
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace nodestamp;
  if (argc < 3) {
    std::fprintf(stderr, "usage: fleet_bench INVENTORY QUERIES [QUERIES...]\n");
    return 2;
  }
  Clock::time_point start = Clock::now();
  double cpu = CpuSeconds();
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  auto inventory = Inventory::Read(file, argv[1]);
  std::fclose(file);
  if (!inventory) {
    std::fprintf(stderr, "%s\n", inventory.error().message().c_str());
    return 2;
  }
  std::printf(
      "read and index: %zu entries, %zu names: %.2f s (processor %.2f s), peak RSS %ld MiB\n",
      inventory->EntryCount(), inventory->NameCount(), Seconds(start), CpuSeconds() - cpu,
      PeakMiB());

  for (int file = 2; file < argc; ++file) {
    const std::vector<std::string> lines = Lines(argv[file]);
    std::vector<Fingerprint> queries(lines.size());
    start = Clock::now();
    cpu = CpuSeconds();
    OnEveryCore(lines.size(), [&](std::size_t i) {
      // As nodestamp-inspect match reads them: without the hash, which it never shows.
      auto parsed = fleet::ReadQuery(lines[i]);
      if (parsed && *parsed) queries[i] = std::move((*parsed)->Decoded.Fingerprint);
    });
    const double decode = Seconds(start);
    const double decode_cpu = CpuSeconds() - cpu;
    cpu = CpuSeconds();
    std::vector<MatchOutcome> outcomes(queries.size());
    std::vector<char> closest(queries.size());
    start = Clock::now();
    OnEveryCore(queries.size(), [&](std::size_t i) {
      // As nodestamp-inspect match answers them: ten names at most listed.
      const MatchResult result = inventory->Match(queries[i], DefaultPolicy(), 10);
      outcomes[i] = result.Outcome;
      closest[i] = result.Closest.has_value();
    });
    const double match = Seconds(start);
    const double match_cpu = CpuSeconds() - cpu;
    const auto count = [&](MatchOutcome o) {
      return std::count(outcomes.begin(), outcomes.end(), o);
    };
    const std::string name = argv[file];
    std::printf(
        "%s: %zu queries: decode %.2f s (processor %.2f s), match %.2f s (processor %.2f s, %.1f "
        "us a query), total %.2f s (%ld matched, %ld no match of which %ld with a closest entry, "
        "%ld ambiguous), peak RSS %ld MiB\n",
        name.substr(name.rfind('/') + 1).c_str(), queries.size(), decode, decode_cpu, match,
        match_cpu, queries.empty() ? 0.0 : match_cpu * 1e6 / static_cast<double>(queries.size()),
        decode + match, count(MatchOutcome::Matched), count(MatchOutcome::NoMatch),
        std::count(closest.begin(), closest.end(), 1), count(MatchOutcome::Ambiguous), PeakMiB());
  }

  start = Clock::now();
  cpu = CpuSeconds();
  const CloneReport report = inventory->Clones(DefaultPolicy());
  const std::vector<CloneGroup>& groups = report.Groups;
  const auto same = std::count_if(groups.begin(), groups.end(),
                                  [](const CloneGroup& g) { return g.SameMachine; });
  std::printf(
      "clones: %zu groups (%ld one machine under several names), %zu shared identifiers, %zu "
      "reused names: %.2f s, peak RSS %ld MiB\n",
      groups.size(), same, report.SharedIdentifiers.size(), report.ReusedNames.size(),
      Seconds(start), PeakMiB());
  return 0;
}
