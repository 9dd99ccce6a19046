/*
 * Tests the board-serial collectors against a fresh fixtureTree per case, so no file from one case
 * is seen by the next. The cases cover the device tree property's texts, a property that cannot be
 * read, agreement with DMI's normalization, the choice between DMI and the device tree, and the
 * whole platform collector's behaviour on the build's target.
 */
#include "infrastructure/collectors/linux/device_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/service/service.h"
#include "domain/fingerprint/normalize.h"
#include "infrastructure/collectors/linux/architecture.h"
#include "infrastructure/collectors/linux/collect_internal.h"
#include "infrastructure/collectors/linux/file_access_testing.h"
#include "infrastructure/collectors/linux/platform_collector.h"

namespace nodestamp::linuxhost {
namespace {

using testing::fixtureTree;

constexpr char kSerialNumber[] = "/sys/firmware/devicetree/base/serial-number";
constexpr char kDMIBoardSerial[] = "/sys/class/dmi/id/board_serial";

RawSignal available(std::string value) {
  return RawSignal{SignalBoardSerial, StateAvailable, {std::move(value)}};
}
const RawSignal kUnavailable{SignalBoardSerial, StateUnavailable, {}};
const RawSignal kFailed{SignalBoardSerial, StateFailed, {}};

TEST(DeviceTreeSerialTest, PropertyTexts) {
  // Contents holding NULs are built with an explicit length, because a plain string literal would
  // end the std::string at the first NUL.
  struct {
    const char* name;
    std::string content;  // the property's bytes; "<missing>" for no file
    RawSignal want;
  } cases[] = {
      {"one NUL", std::string("10000000a1b2c3d4\0", 17), available("10000000A1B2C3D4")},
      {"NUL padding", std::string("0x1f2e\0\0\0\0", 10), available("0X1F2E")},
      {"no NUL", "abc123", available("ABC123")},
      {"white space", std::string("  board  7 \0", 12), available("BOARD 7")},
      {"empty", "", kUnavailable},
      {"NUL only", std::string("\0", 1), kUnavailable},
      {"NULs only", std::string("\0\0\0\0", 4), kUnavailable},
      {"white space only", std::string(" \n\0", 3), kUnavailable},
      {"placeholder", std::string("To Be Filled By O.E.M.\0", 23), kUnavailable},
      {"placeholder, other case", std::string("not specified\0", 14), kUnavailable},
      {"missing", "<missing>", kUnavailable},
  };
  for (const auto& c : cases) {
    fixtureTree tree;
    if (c.content != "<missing>") tree.write(kSerialNumber, c.content);
    EXPECT_EQ(collectDeviceTreeSerial(tree.root()), c.want) << c.name;
  }
}

TEST(DeviceTreeSerialTest, UnreadablePropertyFails) {
  fixtureTree tree;
  // A directory at the property's path is neither missing nor not permitted, so it counts as
  // another read failure and the signal is failed.
  tree.mkdir(kSerialNumber);
  EXPECT_EQ(collectDeviceTreeSerial(tree.root()), kFailed);
}

// The same text gives the same identifier from either source, so a board keeps its digest when
// its firmware moves the serial from the device tree to DMI.
TEST(DeviceTreeSerialTest, SameTextAsDMIGivesTheSameIdentifier) {
  // Each text goes to the device tree with a trailing NUL and to a DMI-style file with a trailing
  // line feed; both must normalize to the same signal.
  for (const std::string text : {"10000000a1b2c3d4", " Serial-7 x ", "\xc3\xa9t\xc3\xa9"}) {
    fixtureTree tree;
    tree.write(kSerialNumber, text + std::string(1, '\0'));
    tree.write("/dmi", text + "\n");
    const RawSignal dmi = collectFileSignal(SignalBoardSerial, tree.path("/dmi"), NormalizeSerial);
    // Without this, two unavailable signals would compare equal and the test would pass without
    // checking anything.
    ASSERT_EQ(dmi.State, StateAvailable) << text;
    EXPECT_EQ(collectDeviceTreeSerial(tree.root()), dmi) << text;
  }
}

TEST(BoardSerialOrDeviceTreeSerialTest, DMIWinsWheneverItsFileExists) {
  struct {
    const char* name;
    const char* dmi;  // nullptr: no file
    const char* device_tree;
    RawSignal want;
  } cases[] = {
      {"both", "DMI-1\n", "DT-1", available("DMI-1")},
      {"DMI only", "DMI-1\n", nullptr, available("DMI-1")},
      {"device tree only", nullptr, "DT-1", available("DT-1")},
      {"DMI placeholder", "Default string\n", "DT-1", kUnavailable},
      {"DMI empty", "", "DT-1", kUnavailable},
      {"neither", nullptr, nullptr, kUnavailable},
      {"device tree placeholder", nullptr, "None", kUnavailable},
  };
  // The DMI placeholder and DMI empty cases give Unavailable even though the device tree holds
  // DT-1, because the DMI file's existence alone decides the source.
  for (const auto& c : cases) {
    fixtureTree tree;
    if (c.dmi != nullptr) tree.write(kDMIBoardSerial, c.dmi);
    if (c.device_tree != nullptr) tree.write(kSerialNumber, std::string(c.device_tree) + '\0');
    EXPECT_EQ(collectBoardSerialOrDeviceTreeSerial(tree.root()), c.want) << c.name;
  }
}

// The build's target decides: the aarch64 collector reads the device tree where DMI has no board
// serial and reports architecture 2; the x86-64 one never reads it and reports 1.
TEST(TargetArchitectureTest, CollectorFollowsTheCompileTarget) {
  fixtureTree tree;
  tree.write(kSerialNumber, std::string("10000000a1b2c3d4\0", 17));
  // The test reads index 4 as the board serial, signal 5, of the eight signals.
  auto got = platformCollector(tree.root()).Collect(Context::Background());
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->Signals.size(), 8u);
#if defined(__aarch64__)
  EXPECT_EQ(TargetArchitecture(), ArchitectureARM64);
  EXPECT_EQ(got->Signals[4], available("10000000A1B2C3D4"));
#elif defined(__x86_64__)
  EXPECT_EQ(TargetArchitecture(), ArchitectureX8664);
  // Only DMI is read on x86-64 and no board_serial file was written, so the device tree's serial
  // is ignored.
  EXPECT_EQ(got->Signals[4], kUnavailable);
#endif
  // On any other target only this check and the size check run.
  EXPECT_EQ(got->Architecture, TargetArchitecture());
}

}  // namespace
}  // namespace nodestamp::linuxhost
