// 64-bit Arm machines describe their board in DMI (ACPI and UEFI servers, cloud instances) or in
// a device tree (most boards): the device tree's serial number stands in where DMI has no board
// serial file.
#include "infrastructure/collectors/linux/architecture.h"
#include "infrastructure/collectors/linux/device_tree.h"

#if !defined(__aarch64__)
#error "architecture_aarch64.cc is built for aarch64 targets only"
#endif

namespace nodestamp::linuxhost {

Architecture TargetArchitecture() { return ArchitectureARM64; }

RawSignal collectBoardSerial(const std::string& root) {
  return collectBoardSerialOrDeviceTreeSerial(root);
}

}  // namespace nodestamp::linuxhost
