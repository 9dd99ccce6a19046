// The index of an inventory: per signal type, every (digest, entry) pair sorted by digest and
// entry, with a directory on the digests' leading bits. Digests are keyed hashes, spread evenly,
// so the directory cuts each array into buckets of about one posting and a lookup searches its
// bucket only.
#include "fleet/index.h"

#include <algorithm>

#include "fleet/pool.h"

namespace nodestamp {

using fleet::kTypes;
using fleet::Posting;

Result<void> Inventory::Store::BuildIndex() {
  std::array<std::size_t, kTypes> sizes{};
  for (const fleet::Entry& entry : entries) {
    for (std::size_t t = 0; t < kTypes; ++t) sizes[t] += entry.count[t];
  }
  return fleet::Parallel(kTypes, fleet::ThreadCount(options.Threads), [&](std::size_t t) {
    directory_bits[t] = std::min<unsigned>(16, std::bit_width(sizes[t]));
    std::vector<std::uint32_t>& buckets = directory[t];
    buckets.assign((std::size_t{1} << directory_bits[t]) + 1, 0);
    const auto each_posting = [&](auto visit) {
      for (std::uint32_t e = 0; e < entries.size(); ++e) {
        const fleet::Entry& entry = entries[e];
        if (entry.count[t] == 0) continue;
        std::size_t at = entry.first;
        for (std::size_t u = 0; u < t; ++u) at += entry.count[u];
        for (std::size_t k = 0; k < entry.count[t]; ++k) visit(Posting{digests[at + k].bytes, e});
      }
    };
    // A counting sort by bucket, then a sort of each small bucket by digest and entry.
    each_posting([&](const Posting& p) { ++buckets[Bucket(t, p.digest) + 1]; });
    for (std::size_t b = 1; b < buckets.size(); ++b) buckets[b] += buckets[b - 1];
    std::vector<Posting>& postings = index[t];
    postings.resize(sizes[t]);
    std::vector<std::uint32_t> next(buckets.begin(), buckets.end() - 1);
    each_posting([&](const Posting& p) { postings[next[Bucket(t, p.digest)]++] = p; });
    for (std::size_t b = 0; b + 1 < buckets.size(); ++b) {
      std::sort(postings.begin() + buckets[b], postings.begin() + buckets[b + 1],
                [](const Posting& x, const Posting& y) {
                  const auto kx = fleet::Key(x.digest);
                  const auto ky = fleet::Key(y.digest);
                  return kx != ky ? kx < ky : x.entry < y.entry;
                });
    }
  });
}

Fingerprint Inventory::Store::FingerprintOf(std::size_t e) const {
  const fleet::Entry& entry = entries[e];
  Fingerprint fp{entry.version, entry.platform, entry.architecture, {}};
  std::size_t at = entry.first;
  for (std::size_t t = 0; t < kTypes; ++t) {
    if ((entry.present & (1u << t)) == 0) continue;
    Signal signal{static_cast<SignalType>(t + 1), entry.state[t], {}};
    signal.Values.assign(digests.begin() + static_cast<std::ptrdiff_t>(at),
                         digests.begin() + static_cast<std::ptrdiff_t>(at + entry.count[t]));
    at += entry.count[t];
    fp.Signals.push_back(std::move(signal));
  }
  return fp;
}

std::pair<const Posting*, const Posting*> Inventory::Store::Holders(std::size_t t,
                                                                    const Digest& digest) const {
  const std::vector<Posting>& postings = index[t];
  const std::size_t bucket = Bucket(t, digest.bytes);
  const Posting* begin = postings.data() + directory[t][bucket];
  const Posting* end = postings.data() + directory[t][bucket + 1];
  return std::equal_range(begin, end, Posting{digest.bytes, 0}, fleet::DigestLess{});
}

}  // namespace nodestamp
