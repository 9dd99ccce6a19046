// Writes a synthetic inventory, or queries against one, made through the real encoder.
//
//   make_inventory [--lines=N] [--seed=S] [--clones=P] [--renamed=P] [--replaced=P] [--form=FORM]
//                  [--hot-uuid=P] [--hot-machine-id=P] [--hot-board-serial=P]
//   make_inventory --queries=N [--lines=N] [--seed=S] [--unknown=P] [--replaced=P] [--form=FORM]
//                  [--hot-uuid=P] [--hot-machine-id=P] [--hot-board-serial=P]
//                  [--hot-family=P] [--unknown-hot=P]
//
// Machines are numbered; machine i's fingerprint depends only on the seed and i, so queries made
// with the same seed and line count come from the machines of the inventory. A machine is a
// physical server (every signal, two or three network addresses, a TPM on half of them), a
// virtual machine (no DMI serials or TPM, a disk serial on most) or an unprivileged view (no
// product UUID, no disk). In the inventory a share P of the lines (--replaced) is a later sighting
// of an earlier machine under the same name with its disk or a network card replaced, and a share
// (--clones) is a virtual machine cloned from an earlier one: a new name and new hardware, but the
// same machine identifier, and a share (--renamed) is an earlier machine enrolled again under a
// new name (the same machine under two names). Queries are re-runs of inventory machines, a share
// with a replaced disk or card, and a share (--unknown) of machines that were never enrolled. FORM
// is compact (name and compact text), json (name and the full JSON report), ansible (Ansible's
// one-line output) or mixed (the three in turn); queries are written in the same forms. The hot
// options give a share P of the machines one shared digest each: one product UUID (firmware that
// ships one UUID on a whole board family), one machine identifier (a golden image cloned without
// a new one), one board serial (a batch written with one serial); queries must be made with the
// same hot options as their inventory. Without them the output is as it always was. Two query
// shares need hot options: --hot-family, queries from enrolled machines that carry a hot digest,
// each with its disk or a network card replaced, and --unknown-hot, the share of the machines
// never enrolled that carry one hot digest (chosen in proportion to the hot shares).
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "application/service/report.h"
#include "infrastructure/codec/codec.h"

namespace {

using namespace nodestamp;

struct Settings {
  std::size_t lines = 100000;
  std::size_t queries = 0;
  std::uint64_t seed = 1;
  double clones = 0.01;
  double renamed = 0.002;
  double replaced = 0.05;
  double unknown = 0.05;
  double hot_uuid = 0;
  double hot_machine_id = 0;
  double hot_board_serial = 0;
  double hot_family = 0;
  double unknown_hot = 0;
  std::string form = "compact";
};

std::uint64_t Mix(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

// A deterministic random stream for one purpose of one machine.
struct Random {
  std::uint64_t state;
  Random(std::uint64_t seed, std::uint64_t a, std::uint64_t b)
      : state(Mix(seed ^ Mix(a * 0x100000001B3 ^ Mix(b)))) {}
  std::uint64_t Next() { return state = Mix(state); }
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
};

Digest RandomDigest(Random& random) {
  Digest d;
  const std::uint64_t a = random.Next();
  const std::uint64_t b = random.Next();
  for (int i = 0; i < 8; ++i) {
    d.bytes[i] = static_cast<std::uint8_t>(a >> (8 * i));
    d.bytes[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
  }
  return d;
}

void SetSignal(Fingerprint& fp, SignalType type, CollectionState state,
               std::vector<Digest> values = {}) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  fp.Signals[type - 1] = Signal{type, state, std::move(values)};
}

std::vector<Digest> Digests(Random& random, std::size_t count) {
  std::vector<Digest> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(RandomDigest(random));
  return out;
}

// The hot signal types with their shares of the machines.
std::array<std::pair<SignalType, double>, 3> HotShares(const Settings& s) {
  return {{{SignalProductUUID, s.hot_uuid},
           {SignalMachineID, s.hot_machine_id},
           {SignalBoardSerial, s.hot_board_serial}}};
}

// The one digest of a hot type that its share of the machines carries.
Digest HotDigest(const Settings& s, SignalType type) {
  Random shared(s.seed, type, 4);
  return RandomDigest(shared);
}

// Machine i as first enrolled.
Fingerprint Machine(const Settings& s, std::size_t i) {
  const std::uint64_t seed = s.seed;
  Random random(seed, i, 0);
  Fingerprint fp{1, PlatformLinux, ArchitectureX8664, {}};
  for (SignalType t = 1; t <= 8; ++t) fp.Signals.push_back(Signal{t, StateUnavailable, {}});
  const double kind = random.Unit();
  SetSignal(fp, SignalMachineID, StateAvailable, Digests(random, 1));
  if (kind < 0.4) {  // a physical server
    SetSignal(fp, SignalProductUUID, StateAvailable, Digests(random, 1));
    SetSignal(fp, SignalSystemDisk, StateAvailable, Digests(random, 1 + random.Below(2)));
    SetSignal(fp, SignalMACAddresses, StateAvailable, Digests(random, 2 + random.Below(2)));
    SetSignal(fp, SignalBoardSerial, StateAvailable, Digests(random, 1));
    SetSignal(fp, SignalChassisSerial, StateAvailable, Digests(random, 1));
    SetSignal(fp, SignalProductSerial, StateAvailable, Digests(random, 1));
    if (random.Unit() < 0.5)
      SetSignal(fp, SignalTPMEndorsementKey, StateAvailable, Digests(random, 1));
  } else if (kind < 0.9) {  // a virtual machine
    SetSignal(fp, SignalProductUUID, StateAvailable, Digests(random, 1));
    if (random.Unit() < 0.7) {
      SetSignal(fp, SignalSystemDisk, StateAvailable, Digests(random, 1));
    }
    SetSignal(fp, SignalMACAddresses, StateAvailable, Digests(random, 1 + random.Below(2)));
    SetSignal(fp, SignalTPMEndorsementKey, StateNotCollected);
  } else {  // what an ordinary user sees
    SetSignal(fp, SignalSystemDisk, StateFailed);
    SetSignal(fp, SignalMACAddresses, StateAvailable, Digests(random, 1));
  }
  // Hot digests come from a stream of their own, so that they leave the rest unchanged.
  Random hot(seed, i, 3);
  for (const auto& [type, share] : HotShares(s)) {
    if (share <= 0 || hot.Unit() >= share) continue;
    SetSignal(fp, type, StateAvailable, {HotDigest(s, type)});
  }
  return fp;
}

// The machine with its disk or one network card replaced; which, decided by salt.
Fingerprint Replaced(Fingerprint fp, std::uint64_t seed, std::size_t i, std::uint64_t salt) {
  Random random(seed, i, 1000 + salt);
  Signal& disk = fp.Signals[SignalSystemDisk - 1];
  Signal& macs = fp.Signals[SignalMACAddresses - 1];
  if (disk.State == StateAvailable && random.Unit() < 0.5) {
    SetSignal(fp, SignalSystemDisk, StateAvailable, Digests(random, disk.Values.size()));
  } else {
    std::vector<Digest> values = macs.Values;
    values[random.Below(values.size())] = RandomDigest(random);
    SetSignal(fp, SignalMACAddresses, StateAvailable, std::move(values));
  }
  return fp;
}

std::string Line(const Settings& s, const std::string& name, const Fingerprint& fp,
                 std::size_t index) {
  static const codec::Codec codec = codec::NewCodec();
  auto encoded = codec.Encode(fp);
  if (!encoded) {
    std::fprintf(stderr, "make_inventory: %s\n", encoded.error().message().c_str());
    std::exit(2);
  }
  std::string form = s.form;
  if (form == "mixed") form = index % 3 == 0 ? "compact" : index % 3 == 1 ? "json" : "ansible";
  if (form == "json") return name + " " + *MarshalReport(toJSON(fp, *encoded)) + "\n";
  if (form == "ansible") return name + " | CHANGED | rc=0 | (stdout) " + encoded->Compact + "\n";
  return name + " " + encoded->Compact + "\n";
}

std::string HostName(std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "node-%07zu.example.net", i);
  return name;
}

// The machine that line i of the inventory enrolls under its own name (with the machine
// identifier of an earlier one when it is a clone), or nothing when the line is a later sighting
// of an earlier machine.
std::optional<Fingerprint> Enrolled(const Settings& s, std::size_t i) {
  Random random(s.seed, i, 1);
  const double roll = random.Unit();
  if (i > 0 && roll < s.replaced) return std::nullopt;
  Fingerprint fp = Machine(s, i);
  if (i > 0 && roll < s.replaced + s.clones) {
    const std::size_t earlier = random.Below(i);
    fp.Signals[SignalMachineID - 1] = Machine(s, earlier).Signals[SignalMachineID - 1];
  } else if (i > 0 && roll < s.replaced + s.clones + s.renamed) {
    // Some earlier line that enrolled a machine; line 0 always does.
    for (std::size_t earlier = random.Below(i);; earlier = random.Below(earlier + 1)) {
      if (auto first = Enrolled(s, earlier)) return first;
    }
  }
  return fp;
}

// Line i of the inventory.
std::string InventoryLine(const Settings& s, std::size_t i) {
  if (const auto fp = Enrolled(s, i)) return Line(s, HostName(i), *fp, i);
  Random random(s.seed, i, 1);
  random.Next();
  const std::size_t earlier = random.Below(i);
  const auto first = Enrolled(s, earlier);
  const std::size_t machine = first ? earlier : 0;
  return Line(s, HostName(machine), Replaced(first ? *first : *Enrolled(s, 0), s.seed, machine, i),
              i);
}

// Whether a fingerprint carries one of the hot digests.
bool CarriesHot(const Settings& s, const Fingerprint& fp) {
  for (const auto& [type, share] : HotShares(s)) {
    const std::vector<Digest>& values = fp.Signals[type - 1].Values;
    if (share > 0 && std::ranges::find(values, HotDigest(s, type)) != values.end()) return true;
  }
  return false;
}

// A never enrolled machine given one hot digest, its type drawn in proportion to the shares.
Fingerprint WithHotDigest(const Settings& s, Fingerprint fp, Random& random) {
  double total = 0;
  for (const auto& [type, share] : HotShares(s)) total += std::max(share, 0.0);
  double pick = random.Unit() * total;
  for (const auto& [type, share] : HotShares(s)) {
    if (share <= 0) continue;
    if (pick < share) {
      SetSignal(fp, type, StateAvailable, {HotDigest(s, type)});
      break;
    }
    pick -= share;
  }
  return fp;
}

// Query i: a machine of the inventory, perhaps changed since, or a stranger.
std::string QueryLine(const Settings& s, std::size_t i) {
  Random random(s.seed, i, 2);
  const double roll = random.Unit();
  if (roll < s.unknown) {
    const std::size_t stranger = s.lines + 1 + i;
    Fingerprint fp = Machine(s, stranger);
    if (s.unknown_hot > 0 && random.Unit() < s.unknown_hot) fp = WithHotDigest(s, fp, random);
    return Line(s, HostName(stranger), fp, i);
  }
  if (roll < s.unknown + s.hot_family) {
    // An enrolled machine of a hot family, with a part replaced since.
    for (;;) {
      const std::size_t machine = random.Below(s.lines);
      std::optional<Fingerprint> fp = Enrolled(s, machine);
      if (!fp || !CarriesHot(s, *fp)) continue;
      return Line(s, HostName(machine), Replaced(std::move(*fp), s.seed, machine, s.lines + i), i);
    }
  }
  std::size_t machine = random.Below(s.lines);
  std::optional<Fingerprint> fp = Enrolled(s, machine);
  while (!fp) fp = Enrolled(s, machine = random.Below(s.lines));
  if (roll < s.unknown + s.hot_family + s.replaced)
    fp = Replaced(std::move(*fp), s.seed, machine, s.lines + i);
  return Line(s, HostName(machine), *fp, i);
}

bool Option(std::string_view arg, std::string_view name, std::string_view& value) {
  if (!arg.starts_with(name) || arg.size() <= name.size() || arg[name.size()] != '=') return false;
  value = arg.substr(name.size() + 1);
  return true;
}

template <typename T>
bool Parse(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view v;
    bool ok = true;
    if (Option(arg, "--lines", v)) {
      ok = Parse(v, s.lines);
    } else if (Option(arg, "--queries", v)) {
      ok = Parse(v, s.queries);
    } else if (Option(arg, "--seed", v)) {
      ok = Parse(v, s.seed);
    } else if (Option(arg, "--clones", v)) {
      ok = Parse(v, s.clones);
    } else if (Option(arg, "--renamed", v)) {
      ok = Parse(v, s.renamed);
    } else if (Option(arg, "--replaced", v)) {
      ok = Parse(v, s.replaced);
    } else if (Option(arg, "--unknown", v)) {
      ok = Parse(v, s.unknown);
    } else if (Option(arg, "--hot-uuid", v)) {
      ok = Parse(v, s.hot_uuid);
    } else if (Option(arg, "--hot-machine-id", v)) {
      ok = Parse(v, s.hot_machine_id);
    } else if (Option(arg, "--hot-board-serial", v)) {
      ok = Parse(v, s.hot_board_serial);
    } else if (Option(arg, "--hot-family", v)) {
      ok = Parse(v, s.hot_family);
    } else if (Option(arg, "--unknown-hot", v)) {
      ok = Parse(v, s.unknown_hot);
    } else if (Option(arg, "--form", v)) {
      s.form = v;
      ok = v == "compact" || v == "json" || v == "ansible" || v == "mixed";
    } else {
      ok = false;
    }
    if (!ok || s.lines == 0) {
      std::fprintf(stderr,
                   "make_inventory: bad argument \"%s\" (see the top of make_inventory.cc)\n",
                   argv[i]);
      return 2;
    }
  }
  if ((s.hot_family > 0 || s.unknown_hot > 0) &&
      std::ranges::none_of(HotShares(s), [](const auto& hot) { return hot.second > 0; })) {
    std::fprintf(stderr, "make_inventory: --hot-family and --unknown-hot need a hot option\n");
    return 2;
  }
  const bool queries = s.queries > 0;
  const std::size_t total = queries ? s.queries : s.lines;
  constexpr std::size_t kChunk = 20000;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t begin = 0; begin < total; begin += kChunk * threads) {
    std::vector<std::string> chunks(threads);
    {
      std::vector<std::jthread> pool;
      for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
          const std::size_t from = begin + t * kChunk;
          for (std::size_t i = from; i < std::min(total, from + kChunk); ++i) {
            chunks[t] += queries ? QueryLine(s, i) : InventoryLine(s, i);
          }
        });
      }
    }
    for (const std::string& chunk : chunks) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) return 2;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 2;
}
