// The Linux collector reads the eight signals one after another, in type order except that the
// system disk and the hardware addresses come from their own units, and leaves every problem in a
// signal's state: Collect itself never fails.
#include "infrastructure/collectors/linux/platform_collector.h"

#include <array>

#include "domain/fingerprint/normalize.h"
#include "infrastructure/collectors/common/signals.h"
#include "infrastructure/collectors/linux/architecture.h"
#include "infrastructure/collectors/linux/collect_internal.h"
#include "infrastructure/collectors/linux/file_access.h"

namespace nodestamp::linuxhost {
namespace {

constexpr std::string_view kProductUUIDPath = "/sys/class/dmi/id/product_uuid";
constexpr std::string_view kMachineIDPath = "/etc/machine-id";
constexpr std::string_view kChassisSerialPath = "/sys/class/dmi/id/chassis_serial";
constexpr std::string_view kProductSerialPath = "/sys/class/dmi/id/product_serial";
constexpr std::array<std::string_view, 2> kTPMKeyPaths = {"/sys/class/tpm/tpm0/ek_pub",
                                                          "/sys/class/tpm/tpm0/device/ek_pub"};

std::string under(const std::string& root, std::string_view path) {
  std::string full;
  full.reserve(root.size() + path.size());
  full.append(root).append(path);
  return full;
}

}  // namespace

RawSignal collectFileSignal(SignalType type, const std::string& path, textNormalizer normalize) {
  FileContent file = readWholeFile(path);
  switch (file.Status) {
    case ReadStatus::Okay:
      break;
    case ReadStatus::NotFound:
    case ReadStatus::Denied:
      return RawSignal{type, StateUnavailable, {}};
    case ReadStatus::OtherError:
      return RawSignal{type, StateFailed, {}};
  }
  auto normalized = normalize(file.Data);
  if (!normalized) return RawSignal{type, StateUnavailable, {}};
  return RawSignal{type, StateAvailable, {std::move(*normalized)}};
}

RawSignal collectTPMPublicKey(const std::string& root) {
  for (const std::string_view path : kTPMKeyPaths) {
    const FileContent file = readWholeFile(under(root, path));
    if (file.Status != ReadStatus::Okay) continue;
    auto normalized = NormalizeTPMPublicKey(
        std::span(reinterpret_cast<const std::uint8_t*>(file.Data.data()), file.Data.size()));
    if (normalized)
      return RawSignal{SignalTPMEndorsementKey, StateAvailable, {std::move(*normalized)}};
  }
  return RawSignal{SignalTPMEndorsementKey, StateUnavailable, {}};
}

Result<Collection> platformCollector::Collect(const Context&) const {
  std::vector<RawSignal> signals;
  signals.reserve(8);
  signals.push_back(
      collectFileSignal(SignalProductUUID, under(root_, kProductUUIDPath), NormalizeUUID));
  signals.push_back(
      collectFileSignal(SignalMachineID, under(root_, kMachineIDPath), NormalizeMachineID));
  signals.push_back(collectSystemDisk(root_));
  signals.push_back(collectMACs());
  signals.push_back(collectBoardSerial(root_));
  signals.push_back(
      collectFileSignal(SignalChassisSerial, under(root_, kChassisSerialPath), NormalizeSerial));
  signals.push_back(
      collectFileSignal(SignalProductSerial, under(root_, kProductSerialPath), NormalizeSerial));
  signals.push_back(collectTPMPublicKey(root_));
  return Collection{PlatformLinux, TargetArchitecture(), collectors::complete(signals)};
}

}  // namespace nodestamp::linuxhost
