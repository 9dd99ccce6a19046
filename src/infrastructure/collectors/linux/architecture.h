// What the collector does differently on each architecture it is built for. The choice is made
// by the compile target, in the file named for it (architecture_x86_64.cc,
// architecture_aarch64.cc), never by asking the running kernel: an x86-64 binary under an
// emulator on an Arm host still reports x86-64.
#pragma once

#include <string>

#include "domain/fingerprint/types.h"
#include "infrastructure/collectors/common/signals.h"

namespace nodestamp::linuxhost {

// The architecture code of the target this binary was compiled for.
Architecture TargetArchitecture();

// Signal 5 as the target's machines provide it under root.
RawSignal collectBoardSerial(const std::string& root);

}  // namespace nodestamp::linuxhost
