#include "infrastructure/collectors/linux/device_tree.h"

#include <string_view>

#include "domain/fingerprint/normalize.h"
#include "infrastructure/collectors/linux/collect_internal.h"
#include "infrastructure/collectors/linux/file_access.h"

namespace nodestamp::linuxhost {
namespace {

constexpr std::string_view kDeviceTreeSerialPath = "/sys/firmware/devicetree/base/serial-number";
constexpr std::string_view kDMIBoardSerialPath = "/sys/class/dmi/id/board_serial";

}  // namespace

// A device tree string property holds its terminating NUL, and some firmware pads it with more:
// NormalizeSerial drops them, as it drops every NUL byte before trimming (commonNormalize).
RawSignal collectDeviceTreeSerial(const std::string& root) {
  return collectFileSignal(SignalBoardSerial, root + std::string(kDeviceTreeSerialPath),
                           NormalizeSerial);
}

RawSignal collectBoardSerialOrDeviceTreeSerial(const std::string& root) {
  const std::string dmi = root + std::string(kDMIBoardSerialPath);
  if (pathExists(dmi)) return collectFileSignal(SignalBoardSerial, dmi, NormalizeSerial);
  return collectDeviceTreeSerial(root);
}

}  // namespace nodestamp::linuxhost
