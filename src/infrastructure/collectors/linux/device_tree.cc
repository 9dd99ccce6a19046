#include "infrastructure/collectors/linux/device_tree.h"

#include <string_view>

#include "domain/fingerprint/normalize.h"
#include "infrastructure/collectors/linux/collect_internal.h"
#include "infrastructure/collectors/linux/file_access.h"

namespace nodestamp::linuxhost {
namespace {

constexpr std::string_view kDeviceTreeSerialPath = "/sys/firmware/devicetree/base/serial-number";
constexpr std::string_view kDMIBoardSerialPath = "/sys/class/dmi/id/board_serial";

// The property's text without the NULs that end it: a device tree string property holds its
// terminating NUL, and some firmware pads it with more.
Result<std::string> normalizeDeviceTreeSerial(std::string_view raw) {
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  return NormalizeSerial(raw);
}

}  // namespace

RawSignal collectDeviceTreeSerial(const std::string& root) {
  return collectFileSignal(SignalBoardSerial, root + std::string(kDeviceTreeSerialPath),
                           normalizeDeviceTreeSerial);
}

RawSignal collectBoardSerialOrDeviceTreeSerial(const std::string& root) {
  const std::string dmi = root + std::string(kDMIBoardSerialPath);
  if (pathExists(dmi)) return collectFileSignal(SignalBoardSerial, dmi, NormalizeSerial);
  return collectDeviceTreeSerial(root);
}

}  // namespace nodestamp::linuxhost
