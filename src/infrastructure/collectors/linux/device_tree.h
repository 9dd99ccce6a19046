// The board serial of machines whose firmware describes them with a device tree instead of DMI:
// many Arm boards have no DMI tables, and their boot firmware writes the serial number into the
// tree's root node, which the kernel shows under /sys/firmware/devicetree/base.
#pragma once

#include <string>

#include "infrastructure/collectors/common/signals.h"

namespace nodestamp::linuxhost {

// Signal 5 from root's device tree "serial-number" property, normalized as DMI's board serial is
// (which removes the property's NULs), so the same text gives the same digest either way.
// Unavailable when the property is missing, not permitted, empty, NULs only or a placeholder;
// failed on any other read failure.
RawSignal collectDeviceTreeSerial(const std::string& root);

// Signal 5 on a machine that may have either description: DMI's board_serial when that file
// exists under root (whatever it holds), else the device tree's serial number.
RawSignal collectBoardSerialOrDeviceTreeSerial(const std::string& root);

}  // namespace nodestamp::linuxhost
