// The index of an inventory: per signal type, every (digest, entry) pair sorted by digest and
// entry, with a directory on the digests' leading bits. Digests are keyed hashes, spread evenly,
// so the directory cuts each array into buckets of about one posting and a lookup searches its
// bucket only.
#include "fleet/index.h"

#include <algorithm>

#include "fleet/inventory.h"
#include "fleet/pool.h"

namespace nodestamp {

using fleet::kTypes;
using fleet::Posting;

Result<void> Inventory::Store::BuildIndex() {
  std::array<std::size_t, kTypes> sizes{};
  for (const fleet::Entry& entry : entries) {
    for (std::size_t t = 0; t < kTypes; ++t) sizes[t] += entry.count[t];
  }
  // A bucket number splits in a high part of up to eight bits and a low part.
  std::array<unsigned, kTypes> high_bits{};
  for (std::size_t t = 0; t < kTypes; ++t) {
    directory_bits[t] = std::min<unsigned>(16, std::bit_width(sizes[t]));
    high_bits[t] = std::min(8u, directory_bits[t]);
    index[t].resize(sizes[t]);
    directory[t].assign((std::size_t{1} << directory_bits[t]) + 1, 0);
  }
  const auto high = [&](std::size_t t, const Posting& p) {
    return Bucket(t, p.digest) >> (directory_bits[t] - high_bits[t]);
  };

  // First, a counting sort by the high part: each thread counts a slice of the entries, then
  // places that slice's postings. There are few high parts, so the places being written stay in
  // the cache; slices are placed in order, so a high part holds its postings by entry.
  const unsigned threads = fleet::ThreadCount(options.Threads);
  const std::size_t slices =
      std::max<std::size_t>(1, std::min<std::size_t>(threads, entries.size()));
  using Counts = std::array<std::array<std::uint32_t, 256>, kTypes>;
  std::vector<Counts> next(slices);  // where slice s puts its next posting of type t, high part h
  const auto each_posting = [&](std::size_t s, auto visit) {
    const std::size_t end = entries.size() * (s + 1) / slices;
    for (std::size_t e = entries.size() * s / slices; e < end; ++e) {
      const fleet::Entry& entry = entries[e];
      std::size_t at = entry.first;
      for (std::size_t t = 0; t < kTypes; ++t) {
        for (std::size_t k = 0; k < entry.count[t]; ++k, ++at) {
          visit(t, Posting{digests[at].bytes, static_cast<std::uint32_t>(e)});
        }
      }
    }
  };
  auto done = fleet::Parallel(slices, threads, [&](std::size_t s) {
    next[s] = Counts{};
    each_posting(s, [&](std::size_t t, const Posting& p) { ++next[s][t][high(t, p)]; });
  });
  if (!done) return done;
  std::array<std::array<std::uint32_t, 257>, kTypes> regions{};  // where each high part begins
  for (std::size_t t = 0; t < kTypes; ++t) {
    std::uint32_t at = 0;
    for (std::size_t h = 0; h < (std::size_t{1} << high_bits[t]); ++h) {
      regions[t][h] = at;
      for (Counts& counts : next) {
        const std::uint32_t count = counts[t][h];
        counts[t][h] = at;
        at += count;
      }
    }
    regions[t][std::size_t{1} << high_bits[t]] = at;
  }
  done = fleet::Parallel(slices, threads, [&](std::size_t s) {
    each_posting(s,
                 [&](std::size_t t, const Posting& p) { index[t][next[s][t][high(t, p)]++] = p; });
  });
  if (!done) return done;

  // Then each high part, small enough for the cache, by its buckets the same way, and each
  // bucket by digest: a bucket holds a few postings, already in entry order, which an insertion
  // sort keeps; a bucket of many (a widely shared digest) is sorted.
  return fleet::Parallel(kTypes, threads, [&](std::size_t t) {
    fleet::Postings& postings = index[t];
    std::vector<std::uint32_t>& buckets = directory[t];
    const unsigned low_bits = directory_bits[t] - high_bits[t];
    const std::size_t low_mask = (std::size_t{1} << low_bits) - 1;
    fleet::Postings region;
    std::array<std::uint32_t, 256> place{};
    for (std::size_t h = 0; h < (std::size_t{1} << high_bits[t]); ++h) {
      const std::uint32_t begin = regions[t][h];
      const std::uint32_t end = regions[t][h + 1];
      region.assign(postings.begin() + begin, postings.begin() + end);
      std::fill_n(place.begin(), low_mask + 1, 0);
      for (const Posting& p : region) ++place[Bucket(t, p.digest) & low_mask];
      std::uint32_t at = begin;
      for (std::size_t l = 0; l <= low_mask; ++l) {
        buckets[(h << low_bits) + l] = at;
        const std::uint32_t count = place[l];
        place[l] = at;
        at += count;
      }
      for (const Posting& p : region) postings[place[Bucket(t, p.digest) & low_mask]++] = p;
    }
    buckets.back() = static_cast<std::uint32_t>(postings.size());
    for (std::size_t b = 0; b + 1 < buckets.size(); ++b) {
      Posting* const first = postings.data() + buckets[b];
      Posting* const last = postings.data() + buckets[b + 1];
      if (last - first > 32) {
        std::sort(first, last, [](const Posting& x, const Posting& y) {
          const auto kx = fleet::Key(x.digest);
          const auto ky = fleet::Key(y.digest);
          return kx != ky ? kx < ky : x.entry < y.entry;
        });
        continue;
      }
      if (last - first < 2) continue;
      for (Posting* i = first + 1; i < last; ++i) {
        const Posting p = *i;
        const auto key = fleet::Key(p.digest);
        Posting* j = i;
        for (; j > first && key < fleet::Key((j - 1)->digest); --j) *j = *(j - 1);
        *j = p;
      }
    }
  });
}

Fingerprint Inventory::Store::FingerprintOf(std::size_t e) const {
  Fingerprint fp;
  FingerprintInto(e, fp);
  return fp;
}

void Inventory::Store::FingerprintInto(std::size_t e, Fingerprint& fp) const {
  const fleet::Entry& entry = entries[e];
  fp.Version = entry.version;
  fp.Platform = entry.platform;
  fp.Architecture = entry.architecture;
  std::size_t used = 0;
  std::size_t at = entry.first;
  for (std::size_t t = 0; t < kTypes; ++t) {
    if ((entry.present & (1u << t)) == 0) continue;
    if (used == fp.Signals.size()) fp.Signals.emplace_back();
    Signal& signal = fp.Signals[used++];
    signal.Type = static_cast<SignalType>(t + 1);
    signal.State = entry.state[t];
    signal.Values.clear();
    for (std::size_t k = 0; k < entry.count[t]; ++k) signal.Values.push_back(digests[at + k]);
    at += entry.count[t];
  }
  fp.Signals.resize(used);
}

std::pair<const Posting*, const Posting*> Inventory::Store::Holders(std::size_t t,
                                                                    const Digest& digest) const {
  const fleet::Postings& postings = index[t];
  const std::size_t bucket = Bucket(t, digest.bytes);
  const Posting* begin = postings.data() + directory[t][bucket];
  const Posting* end = postings.data() + directory[t][bucket + 1];
  const Posting key{digest.bytes, 0};
  const fleet::DigestLess less;
  if (end - begin <= 32) return std::equal_range(begin, end, key, less);
  // A widely held digest fills nearly all of its bucket, so its run is sought from the bucket's
  // two ends by steps that double: a few postings read at each end, not a halving of the run.
  std::size_t step = 1;
  while (static_cast<std::size_t>(end - begin) > step && less(begin[step - 1], key)) {
    begin += step;
    step *= 2;
  }
  begin = std::lower_bound(begin, begin + std::min<std::size_t>(step, end - begin), key, less);
  step = 1;
  while (static_cast<std::size_t>(end - begin) > step && less(key, *(end - step))) {
    end -= step;
    step *= 2;
  }
  end = std::upper_bound(end - std::min<std::size_t>(step, end - begin), end, key, less);
  return {begin, end};
}

}  // namespace nodestamp
