// x86-64 machines describe their board in DMI alone.
#include "domain/fingerprint/normalize.h"
#include "infrastructure/collectors/linux/architecture.h"
#include "infrastructure/collectors/linux/collect_internal.h"

#if !defined(__x86_64__)
#error "architecture_x86_64.cc is built for x86-64 targets only"
#endif

namespace nodestamp::linuxhost {

// Fixed by the compile target, as the #error above ensures.
Architecture TargetArchitecture() { return ArchitectureX8664; }

RawSignal collectBoardSerial(const std::string& root) {
  // Only DMI is read here, so a device tree serial under root never counts on x86-64 builds.
  return collectFileSignal(SignalBoardSerial, root + "/sys/class/dmi/id/board_serial",
                           NormalizeSerial);
}

}  // namespace nodestamp::linuxhost
