// Signal 3: the disks behind the root file system. The root's mount source comes from the mount
// table; its device is walked down through stacked devices (device mapper, software RAID) via the
// "slaves" directories of "/sys/class/block" and up from partitions to their whole disks, and
// each disk gives the first identifier of the probe table. When no disk gives one, the name of the
// "/dev/disk/by-uuid" link that points at the root device stands in.
#include <algorithm>
#include <array>
#include <utility>

#include "domain/fingerprint/normalize.h"
#include "domain/fingerprint/unicode/unicode.h"
#include "infrastructure/collectors/linux/collect_internal.h"
#include "infrastructure/collectors/linux/file_access.h"

namespace nodestamp::linuxhost {
namespace {

constexpr std::string_view kMountTable = "/proc/self/mountinfo";
constexpr std::string_view kBlockDirectory = "/sys/class/block";
constexpr std::string_view kByUUIDDirectory = "/dev/disk/by-uuid";

struct probe {
  std::string_view attribute;
  std::string_view name_space;
};

constexpr std::array<probe, 6> kProbes = {{
    {"eui", "NVME_EUI"},
    {"device/eui", "NVME_EUI"},
    {"nguid", "NVME_NGUID"},
    {"device/nguid", "NVME_NGUID"},
    {"wwid", "WWN"},
    {"device/wwid", "WWN"},
}};

constexpr std::array<std::string_view, 6> kVirtualModels = {"VIRTUAL", "VIRTIO", "VMWARE",
                                                            "VBOX",    "QEMU",   "XEN"};

std::string join(std::string_view a, std::string_view b) {
  std::string path;
  path.reserve(a.size() + 1 + b.size());
  path.append(a).push_back('/');
  path.append(b);
  return path;
}

// The length of the Unicode white-space character at offset, or 0 when there is none.
std::size_t whiteSpaceAt(std::string_view text, std::size_t offset) {
  const auto byte = static_cast<unsigned char>(text[offset]);
  if (byte < 0x80) {
    return (byte == ' ' || (byte >= '\t' && byte <= '\r')) ? 1 : 0;
  }
  const unicode::Decoded decoded = unicode::DecodeUtf8(text, offset);
  return decoded.valid && unicode::IsWhiteSpace(decoded.code_point) ? decoded.length : 0;
}

// The next field of line at or after offset, fields being separated by runs of white space;
// empty when none is left. offset moves past the field.
std::string_view nextField(std::string_view line, std::size_t& offset) {
  std::size_t space = 0;
  while (offset < line.size() && (space = whiteSpaceAt(line, offset)) > 0) offset += space;
  const std::size_t start = offset;
  while (offset < line.size() && whiteSpaceAt(line, offset) == 0) ++offset;
  return line.substr(start, offset - start);
}

// Walks the "slaves" directories depth first, tracking the devices being expanded for cycles.
class stackWalk {
 public:
  explicit stackWalk(const std::string& block_dir) : block_dir_(block_dir) {}

  // False when the walk had to be abandoned.
  bool visit(std::string_view name, int depth, std::vector<std::string>& disks) {
    if (name.empty()) return true;
    if (depth > kMaxStackDepth) return true;
    if (std::find(expanding_.begin(), expanding_.end(), name) != expanding_.end()) return true;
    if (++visits_ > kMaxStackVisits) return false;
    const std::string device = join(block_dir_, name);
    const auto members = listDirectory(join(device, "slaves"));
    if (members && !members->empty()) {
      expanding_.emplace_back(name);
      for (const std::string& member : *members) {
        if (!visit(member, depth + 1, disks)) return false;
      }
      expanding_.pop_back();
      return true;
    }
    if (!pathExists(join(device, "partition"))) {
      disks.emplace_back(name);
      return true;
    }
    // A partition's directory lies inside its disk's directory.
    if (const auto resolved = resolvePath(device)) {
      disks.emplace_back(lastElement(parentPath(*resolved)));
    } else {
      disks.push_back(trimPartitionSuffix(name));
    }
    return true;
  }

 private:
  const std::string& block_dir_;
  std::vector<std::string> expanding_;
  int visits_ = 0;
};

}  // namespace

std::optional<std::string_view> rootSourceOfLine(std::string_view line) {
  // Only the fifth field, the first "-" field and the field two places after it matter, so the
  // fields are looked at as they come instead of being collected.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::string_view mount_point;
  std::string_view source;
  std::size_t separator = kNone;
  std::size_t count = 0;
  std::size_t offset = 0;
  for (std::string_view field = nextField(line, offset); !field.empty();
       field = nextField(line, offset), ++count) {
    if (count == 4) mount_point = field;
    if (separator == kNone && field == "-") separator = count;
    if (separator != kNone && count == separator + 2) source = field;
  }
  if (count < 10 || mount_point != "/" || source.empty()) return std::nullopt;
  return source;
}

Result<std::string> rootMountSource(const std::string& root) {
  std::string source;
  auto read = readLines(root + std::string(kMountTable), [&source](std::string_view line) {
    const auto found = rootSourceOfLine(line);
    if (!found) return true;
    source.assign(*found);
    return false;
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return source;
}

std::vector<std::string> backingBlockDevices(std::string_view name, const std::string& block_dir) {
  std::vector<std::string> disks;
  stackWalk walk(block_dir);
  if (!walk.visit(name, 0, disks)) disks.clear();
  return disks;
}

std::string trimPartitionSuffix(std::string_view name) {
  if (name.starts_with("nvme") || name.starts_with("mmcblk")) {
    const std::size_t p = name.rfind('p');
    if (p != std::string_view::npos && p > 0) return std::string(name.substr(0, p));
  }
  const std::size_t last = name.find_last_not_of("0123456789");
  return std::string(name.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

std::optional<std::string> normalizedFileIdentifier(std::string_view name_space,
                                                    const std::string& path) {
  FileContent file = readWholeFile(path);
  if (file.Status != ReadStatus::Okay) return std::nullopt;
  auto identifier = NormalizeNamespaced(name_space, file.Data);
  if (!identifier) return std::nullopt;
  return std::move(*identifier);
}

bool isVirtualBlockDevice(const std::string& device_path) {
  if (const auto resolved = resolvePath(device_path)) {
    if (resolved->find("/virtual/") != std::string::npos) return true;
  }
  const FileContent model = readWholeFile(join(device_path, "device/model"));
  if (model.Status != ReadStatus::Okay) return false;
  const std::string upper = unicode::Uppercase(model.Data);
  return std::any_of(kVirtualModels.begin(), kVirtualModels.end(),
                     [&upper](std::string_view m) { return upper.find(m) != std::string::npos; });
}

std::optional<std::string> blockDeviceIdentifier(std::string_view name,
                                                 const std::string& block_dir) {
  const std::string device = join(block_dir, name);
  for (const probe& row : kProbes) {
    if (auto identifier = normalizedFileIdentifier(row.name_space, join(device, row.attribute))) {
      return identifier;
    }
  }
  const std::string_view name_space = isVirtualBlockDevice(device) ? "VIRTUAL_SERIAL" : "SERIAL";
  return normalizedFileIdentifier(name_space, join(device, "device/serial"));
}

std::optional<std::string> filesystemUUID(const std::string& source_path,
                                          const std::string& by_uuid_dir) {
  const auto target = resolvePath(source_path);
  if (!target) return std::nullopt;
  const auto entries = listDirectory(by_uuid_dir);
  if (!entries) return std::nullopt;
  for (const std::string& entry : *entries) {
    const auto linked = resolvePath(join(by_uuid_dir, entry));
    if (!linked || *linked != *target) continue;
    auto identifier = NormalizeNamespaced("FS_UUID", entry);
    if (!identifier) return std::nullopt;
    return std::move(*identifier);
  }
  return std::nullopt;
}

RawSignal collectSystemDisk(const std::string& root) {
  const auto source = rootMountSource(root);
  if (!source) return RawSignal{SignalSystemDisk, StateFailed, {}};
  if (source->empty()) return RawSignal{SignalSystemDisk, StateUnavailable, {}};
  const std::string source_path = root + *source;
  const auto resolved = resolvePath(source_path);
  const std::string_view device = lastElement(resolved ? std::string_view(*resolved) : *source);
  const std::string block_dir = root + std::string(kBlockDirectory);
  std::vector<std::string> values;
  for (const std::string& disk : backingBlockDevices(device, block_dir)) {
    if (auto identifier = blockDeviceIdentifier(disk, block_dir)) {
      values.push_back(std::move(*identifier));
    }
  }
  if (values.empty()) {
    if (auto identifier = filesystemUUID(source_path, root + std::string(kByUUIDDirectory))) {
      values.push_back(std::move(*identifier));
    }
  }
  if (values.empty()) return RawSignal{SignalSystemDisk, StateUnavailable, {}};
  std::sort(values.begin(), values.end());
  return RawSignal{SignalSystemDisk, StateAvailable, std::move(values)};
}

}  // namespace nodestamp::linuxhost
