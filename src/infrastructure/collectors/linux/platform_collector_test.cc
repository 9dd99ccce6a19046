/*
 * Tests the Linux collector against a fixture directory tree passed as the root prefix. The cases
 * cover the read outcomes that set a single file's state, the TPM key's fallback across two paths,
 * and the full eight-signal result for a background and a cancelled context. Signal 4 reads the
 * test machine's real network interfaces, so only its type is checked. One case reads the real
 * /proc/self/mem, and one drops privileges so that a file with mode 0000 is actually refused.
 */
#include "infrastructure/collectors/linux/platform_collector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/fingerprint/normalize.h"
#include "infrastructure/collectors/linux/architecture.h"
#include "infrastructure/collectors/linux/collect_internal.h"
#include "infrastructure/collectors/linux/file_access_testing.h"

namespace nodestamp::linuxhost {
namespace {

using testing::fixtureTree;

// The normalized form drops the line feed and upper-cases the hex digits.
constexpr char kUUID[] = "4c4c4544-0042-3510-8052-b4c04f565931\n";
constexpr char kUUIDNormalized[] = "4C4C4544-0042-3510-8052-B4C04F565931";

// Every case below goes through the same normalizers that Collect uses, so a row here shows how
// that file would fare in production.
TEST(CollectFileSignalTest, StatesByOutcome) {
  fixtureTree tree;
  tree.write("/id/product_uuid", kUUID);
  tree.write("/id/nil_uuid", "00000000-0000-0000-0000-000000000000\n");
  tree.write("/id/board_serial", "  abc123xyz \n");
  tree.write("/id/placeholder", "To Be Filled By O.E.M.\n");
  tree.write("/id/placeholder_lower", "to be filled by o.e.m.\n");
  tree.write("/id/empty", "");
  // Reading a directory is neither a missing file nor a refused one, so it is expected to be
  // Failed.
  tree.mkdir("/id/directory");
  tree.fifo("/id/fifo");
  // A link to the endless /dev/zero, and below it a file of (1 << 20) + 1 = 1048577 bytes, are
  // both expected to be Failed, so an over-long read is an error and not a truncated value.
  tree.link("/id/zero", "/dev/zero");
  tree.write("/id/huge", std::string((1 << 20) + 1, 'a'));
  // A regular file used as a directory: "/id/file/child" is Failed, while
  // "/missing-dir/board_serial" under an absent directory is Unavailable.
  tree.write("/id/file", "");
  struct {
    const char* path;
    textNormalizer normalize;
    CollectionState want;
    std::vector<std::string> want_values;
  } cases[] = {
      {"/id/product_uuid", NormalizeUUID, StateAvailable, {kUUIDNormalized}},
      {"/id/board_serial", NormalizeSerial, StateAvailable, {"ABC123XYZ"}},
      {"/id/missing", NormalizeSerial, StateUnavailable, {}},
      {"/missing-dir/board_serial", NormalizeSerial, StateUnavailable, {}},
      {"/id/nil_uuid", NormalizeUUID, StateUnavailable, {}},
      {"/id/placeholder", NormalizeSerial, StateUnavailable, {}},
      {"/id/placeholder_lower", NormalizeSerial, StateUnavailable, {}},
      {"/id/empty", NormalizeMachineID, StateUnavailable, {}},
      {"/id/directory", NormalizeSerial, StateFailed, {}},
      {"/id/file/child", NormalizeSerial, StateFailed, {}},
      {"/id/fifo", NormalizeSerial, StateFailed, {}},
      {"/id/zero", NormalizeSerial, StateFailed, {}},
      {"/id/huge", NormalizeSerial, StateFailed, {}},
  };
  // The type is only copied into the result, so SignalBoardSerial serves for every row. The
  // normalizer alone decides between Available and Unavailable.
  for (const auto& c : cases) {
    EXPECT_EQ(collectFileSignal(SignalBoardSerial, tree.path(c.path), c.normalize),
              (RawSignal{SignalBoardSerial, c.want, c.want_values}))
        << c.path;
  }
}

TEST(CollectFileSignalTest, ReadFailureIsFailed) {
  // Writing-only attributes of the kernel fail the read itself with EIO or EINVAL.
  const RawSignal got = collectFileSignal(SignalProductSerial, "/proc/self/mem", NormalizeSerial);
  // The error comes during the read rather than from a missing or refused file, so the state is
  // Failed.
  EXPECT_EQ(got, (RawSignal{SignalProductSerial, StateFailed, {}}));
}

// A refused read counts as Unavailable, like a missing file. Mode 0000 only refuses a process
// without privileges, which is why the read runs inside runUnprivileged.
TEST(CollectFileSignalTest, UnreadableFileIsUnavailable) {
  fixtureTree tree;
  tree.write("/sys/class/dmi/id/product_serial", "ABC123\n");
  tree.chmod("/sys/class/dmi/id/product_serial", 0000);
  const int state = testing::runUnprivileged([&] {
    return collectFileSignal(SignalProductSerial, tree.path("/sys/class/dmi/id/product_serial"),
                             NormalizeSerial)
        .State;
  });
  EXPECT_EQ(state, StateUnavailable);
}

TEST(CollectTPMPublicKeyTest, FirstUsableOfTwoPaths) {
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, content
    // When set, a directory occupies the first path, so reading it gives an error other than Okay
    // and the search moves on to device/ek_pub.
    bool first_is_directory;
    RawSignal want;
  } cases[] = {
      {"first path",
       {{"ek_pub", "\x01\xab\n"}, {"device/ek_pub", "\x02"}},
       false,
       {SignalTPMEndorsementKey, StateAvailable, {"TPM_EK:01AB0A"}}},
      {"second path only",
       {{"device/ek_pub", std::string("\x00\x02", 2)}},
       false,
       {SignalTPMEndorsementKey, StateAvailable, {"TPM_EK:0002"}}},
      {"first empty",
       {{"ek_pub", ""}, {"device/ek_pub", "\xff"}},
       false,
       {SignalTPMEndorsementKey, StateAvailable, {"TPM_EK:FF"}}},
      {"first unreadable",
       {{"device/ek_pub", "\x10"}},
       true,
       {SignalTPMEndorsementKey, StateAvailable, {"TPM_EK:10"}}},
      {"no TPM", {}, false, {SignalTPMEndorsementKey, StateUnavailable, {}}},
      {"both empty",
       {{"ek_pub", ""}, {"device/ek_pub", ""}},
       false,
       {SignalTPMEndorsementKey, StateUnavailable, {}}},
      {"never failed", {}, true, {SignalTPMEndorsementKey, StateUnavailable, {}}},
  };
  // Each case gets a fresh tree, so files from one case cannot satisfy another.
  for (const auto& c : cases) {
    fixtureTree tree;
    for (const auto& [relative, content] : c.files) {
      tree.write("/sys/class/tpm/tpm0/" + relative, content);
    }
    if (c.first_is_directory) tree.mkdir("/sys/class/tpm/tpm0/ek_pub");
    // The tree's root is passed as the prefix and both kTPMKeyPaths entries are appended to it.
    // The "never failed" row shows that even a read error on the first path ends as Unavailable,
    // not Failed.
    EXPECT_EQ(collectTPMPublicKey(tree.root()), c.want) << c.name;
  }
}

// Both contexts must give the same result: Collect never looks at the context, so cancellation
// changes nothing.
TEST(PlatformCollectorTest, CollectsEightSignalsInTypeOrder) {
  fixtureTree tree;
  tree.write("/sys/class/dmi/id/product_uuid", kUUID);
  tree.write("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
  // This placeholder value is rejected by NormalizeSerial, so signal 5 is expected to be
  // Unavailable.
  tree.write("/sys/class/dmi/id/board_serial", "Default string\n");
  // A directory in place of the file makes signal 6 Failed while the other signals are unaffected.
  tree.mkdir("/sys/class/dmi/id/chassis_serial");
  tree.write("/sys/class/dmi/id/product_serial", "PF2ABCDE\n");
  // Only the second TPM path exists, so the key comes from device/ek_pub.
  tree.write("/sys/class/tpm/tpm0/device/ek_pub", "\x01");
  // The fields are 26, 1, 8:2, /, /, rw, shared:1, -, overlay, overlay and rw. That is 11 fields
  // with mount point "/" and source "overlay". No block device or by-uuid link matches that name,
  // so the system disk is Unavailable.
  tree.write("/proc/self/mountinfo", "26 1 8:2 / / rw shared:1 - overlay overlay rw\n");
  Context cancelled = Context::Background();
  cancelled.Cancel();
  // One fresh collector per context, both reading the same tree.
  for (const Context& context : {Context::Background(), cancelled}) {
    auto got = platformCollector(tree.root()).Collect(context);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->Platform, PlatformLinux);
    EXPECT_EQ(got->Architecture, TargetArchitecture());
    ASSERT_EQ(got->Signals.size(), 8u);
    const std::vector<RawSignal> file_signals = {
        {SignalProductUUID, StateAvailable, {kUUIDNormalized}},
        {SignalMachineID, StateAvailable, {"0123456789ABCDEF0123456789ABCDEF"}},
        {SignalSystemDisk, StateUnavailable, {}},
    };
    // The first three signals are compared whole; the MAC signal at index 3 is skipped.
    for (std::size_t i = 0; i < file_signals.size(); ++i) {
      EXPECT_EQ(got->Signals[i], file_signals[i]) << "signal " << i + 1;
    }
    // Signal 4 comes from the test machine's own interfaces.
    EXPECT_EQ(got->Signals[3].Type, SignalMACAddresses);
    EXPECT_EQ(got->Signals[4], (RawSignal{SignalBoardSerial, StateUnavailable, {}}));
    EXPECT_EQ(got->Signals[5], (RawSignal{SignalChassisSerial, StateFailed, {}}));
    EXPECT_EQ(got->Signals[6], (RawSignal{SignalProductSerial, StateAvailable, {"PF2ABCDE"}}));
    EXPECT_EQ(got->Signals[7], (RawSignal{SignalTPMEndorsementKey, StateAvailable, {"TPM_EK:01"}}));
  }
}

// Only an empty machine-id exists: an empty file is rejected by NormalizeMachineID (Unavailable),
// and absent files are Unavailable. The absent mount table makes rootMountSource fail, so signal 3
// is Failed.
TEST(PlatformCollectorTest, MachineWithoutDMIOrMountTable) {
  fixtureTree tree;
  tree.write("/etc/machine-id", "");
  auto got = platformCollector(tree.root()).Collect(Context::Background());
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->Signals.size(), 8u);
  // The 0 at index 3 is a placeholder that the loop never compares.
  const CollectionState want[] = {
      StateUnavailable, StateUnavailable, StateFailed,      0,
      StateUnavailable, StateUnavailable, StateUnavailable, StateUnavailable};
  for (std::size_t i = 0; i < 8; ++i) {
    // The types run from 1 to 8 in push order, so position i holds type i + 1.
    EXPECT_EQ(got->Signals[i].Type, i + 1);
    if (i == 3) continue;  // the test machine's own interfaces
    EXPECT_EQ(got->Signals[i].State, want[i]) << "signal " << i + 1;
  }
}

}  // namespace
}  // namespace nodestamp::linuxhost
