/*
 * Tests system-disk collection against fixture trees shaped like /sys, /dev and /proc. The cases
 * cover the walk through "slaves" directories and from partitions up to disks, the probe order for
 * disk identifiers, the namespace chosen for virtual disks' serials, the by-uuid fallback,
 * mount-table parsing, and the limits on cycles, depth and fan-out. The fixture records each
 * device's real directory so that partitions can be nested inside their disks and attributes
 * written beside them. Devices must be created before anything refers to them, because dirs_.at
 * throws for an unknown name.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/collectors/linux/collect_internal.h"
#include "infrastructure/collectors/linux/file_access_testing.h"

namespace nodestamp::linuxhost {
namespace {

using testing::fixtureTree;

// Builds a machine's block-device tree the way the kernel lays it out: device directories under
// /sys/devices, partitions inside their disk's directory, /sys/class/block holding relative links
// to them, stacked devices under /sys/devices/virtual/block with a "slaves" directory.
class SystemDiskTest : public ::testing::Test {
 protected:
  // A disk lands at /sys/devices/<parent>/block/<name>. With parent "virtual", as stacked uses,
  // the resolved path contains "/virtual/" and isVirtualBlockDevice treats the disk as virtual.
  void disk(const std::string& name, const std::string& parent = "pci0000:00/0000:00:17.0/ata1") {
    place(name, "/sys/devices/" + parent + "/block/" + name);
  }

  // Nesting the partition inside its disk's directory means that resolving
  // /sys/class/block/<partition> has the disk's directory as its parent. The "partition" file is
  // what stackWalk checks to tell a partition from a whole disk.
  void partition(const std::string& disk, const std::string& name) {
    place(name, dirs_.at(disk) + "/" + name);
    tree.write(dirs_.at(name) + "/partition", "1\n");
  }

  // The walk uses only the names of the "slaves" entries, joined with the block directory, so a
  // link's target does not matter and a member may be named before it exists. With no members, no
  // "slaves" directory is made and the device counts as a disk itself.
  void stacked(const std::string& name, const std::vector<std::string>& members) {
    disk(name, "virtual");
    for (const std::string& member : members) {
      tree.link(dirs_.at(name) + "/slaves/" + member, "../../" + member);
    }
  }

  // The attribute is written in the device's real directory. Paths under /sys/class/block reach it
  // through the link that place creates.
  void attribute(const std::string& device, const std::string& relative, std::string_view content) {
    tree.write(dirs_.at(device) + "/" + relative, content);
  }

  // A mount table whose root line names source, between two other mounts.
  void mountRoot(const std::string& source, const std::string& type = "ext4") {
    // The root line is the second line. Its source is the field two places after "-", so for
    // "/dev/sda2" the fields are "- ext4 /dev/sda2". The /sys and /dev lines are passed over
    // because their mount point is not "/".
    tree.write("/proc/self/mountinfo",
               "21 26 0:20 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
               "26 1 8:2 / / rw,relatime shared:1 - " +
                   type + " " + source +
                   " rw,errors=remount-ro\n"
                   "27 26 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,size=8k\n");
  }

  std::string blockDir() const { return tree.path("/sys/class/block"); }

  RawSignal collect() const { return collectSystemDisk(tree.root()); }

  fixtureTree tree;

 private:
  // For dir "/sys/devices/x/block/sda" the link is "../../devices/x/block/sda". Taken from
  // /sys/class/block, that link leads back to dir.
  void place(const std::string& name, const std::string& dir) {
    dirs_[name] = dir;
    tree.mkdir(dir);
    tree.link("/sys/class/block/" + name, "../../" + dir.substr(std::string("/sys/").size()));
  }

  // Maps a device name to its directory inside the tree, relative to the tree's root.
  std::map<std::string, std::string> dirs_;
};

RawSignal available(std::vector<std::string> values) {
  return RawSignal{SignalSystemDisk, StateAvailable, std::move(values)};
}
const RawSignal kUnavailable{SignalSystemDisk, StateUnavailable, {}};
const RawSignal kFailed{SignalSystemDisk, StateFailed, {}};

// Each partition resolves up to its disk, and each disk contributes its device/wwid.
// collectSystemDisk sorts the values, so the 1111 identifier comes before the 9999 one whatever
// order the walk produced.
TEST_F(SystemDiskTest, LogicalVolumeOverTwoDisks) {
  disk("sda");
  disk("sdb");
  partition("sda", "sda2");
  partition("sdb", "sdb2");
  stacked("dm-0", {"sdb2", "sda2"});
  attribute("sda", "device/wwid", "naa.5000c5009999\n");
  attribute("sdb", "device/wwid", "naa.5000c5001111\n");
  // The /dev/mapper link must resolve to an existing file. The last element of the resolved path,
  // "dm-0", is then the name looked up under /sys/class/block.
  tree.write("/dev/dm-0", "");
  tree.link("/dev/mapper/vg-root", "../dm-0");
  mountRoot("/dev/mapper/vg-root");
  EXPECT_EQ(backingBlockDevices("dm-0", blockDir()), (std::vector<std::string>{"sda", "sdb"}));
  EXPECT_EQ(collect(), available({"WWN:NAA.5000C5001111", "WWN:NAA.5000C5009999"}));
}

// Both partitions walk up to sda, and values are not de-duplicated, so the same identifier appears
// twice.
TEST_F(SystemDiskTest, VolumeGroupOverTwoPartitionsOfOneDiskKeepsBoth) {
  disk("sda");
  partition("sda", "sda1");
  partition("sda", "sda2");
  stacked("dm-0", {"sda1", "sda2"});
  attribute("sda", "wwid", "eui.0025388b91c3a1f2\n");
  tree.write("/dev/dm-0", "");
  mountRoot("/dev/dm-0");
  EXPECT_EQ(collect(), available({"WWN:EUI.0025388B91C3A1F2", "WWN:EUI.0025388B91C3A1F2"}));
}

// sda yields nothing; sdb yields a serial whose model matches none of the virtual words. Because
// values is then non-empty, the by-uuid link is never read.
TEST_F(SystemDiskTest, OnlyTheDiskWithAnIdentifierCountsAndTheUUIDIsNotConsulted) {
  disk("sda");
  disk("sdb");
  partition("sda", "sda2");
  partition("sdb", "sdb2");
  stacked("dm-0", {"sda2", "sdb2"});
  attribute("sdb", "device/serial", "S4EVNX0R123456\n");
  attribute("sdb", "device/model", "Samsung SSD 870\n");
  tree.write("/dev/dm-0", "");
  tree.link("/dev/disk/by-uuid/0a1b2c3d-0000-4000-8000-000000000001", "../../dm-0");
  mountRoot("/dev/dm-0");
  EXPECT_EQ(collect(), available({"SERIAL:S4EVNX0R123456"}));
}

// md126p1 has no slaves but does have a "partition" file, so the walk moves up to md126 and stops.
// md126's slaves sda and sdb are never visited.
TEST_F(SystemDiskTest, RaidPartitionStopsAtTheArray) {
  disk("sda");
  disk("sdb");
  attribute("sda", "device/wwid", "naa.1\n");
  attribute("sdb", "device/wwid", "naa.2\n");
  stacked("md126", {"sda", "sdb"});
  partition("md126", "md126p1");
  tree.write("/dev/md126p1", "");
  mountRoot("/dev/md126p1");
  EXPECT_EQ(backingBlockDevices("md126p1", blockDir()), std::vector<std::string>{"md126"});
  // The array itself has no identifier and its members are not followed.
  EXPECT_EQ(collect(), kUnavailable);
}

// The walk reaches nvme0n1 from its partition and from itself alike, while an empty name yields
// nothing. The EUI keeps its inner spaces; only the line feed goes and the letters are
// upper-cased.
TEST_F(SystemDiskTest, PlainPartitionAndWholeDisk) {
  disk("nvme0n1", "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0");
  partition("nvme0n1", "nvme0n1p2");
  attribute("nvme0n1", "eui", "00 25 38 8b 91 c3 a1 f2\n");
  tree.write("/dev/nvme0n1p2", "");
  mountRoot("/dev/nvme0n1p2");
  EXPECT_EQ(backingBlockDevices("nvme0n1p2", blockDir()), std::vector<std::string>{"nvme0n1"});
  EXPECT_EQ(backingBlockDevices("nvme0n1", blockDir()), std::vector<std::string>{"nvme0n1"});
  EXPECT_EQ(backingBlockDevices("", blockDir()), std::vector<std::string>{});
  EXPECT_EQ(collect(), available({"NVME_EUI:00 25 38 8B 91 C3 A1 F2"}));
}

// The nvme and mmcblk names are cut at their last 'p' when one exists past position 0. Otherwise
// trailing digits are stripped, so "nvme0n1" becomes "nvme0n" and "md126p1" becomes "md126p". This
// function is used only when resolving a partition's path fails.
TEST(TrimPartitionSuffixTest, Table) {
  struct {
    std::string_view name, want;
  } cases[] = {
      {"nvme0n1p2", "nvme0n1"},    {"mmcblk0p1", "mmcblk0"}, {"sda3", "sda"}, {"md126p1", "md126p"},
      {"nvme0n1", "nvme0n"},       {"sda", "sda"},           {"123", ""},     {"mmcblk0", "mmcblk"},
      {"nvme12n3p14", "nvme12n3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimPartitionSuffix(c.name), c.want) << c.name;
  }
}

// The probe rows are tried in order: eui, device/eui, nguid, device/nguid, wwid, device/wwid, then
// device/serial. A row whose file cannot be read, or whose content the normalizer rejects, falls
// through to the next row. A rejected serial is final and gives nullopt.
TEST(BlockDeviceIdentifierTest, ProbeTableOrder) {
  struct {
    const char* name;
    std::map<std::string, std::string> attributes;
    std::optional<std::string> want;
  } cases[] = {
      {"eui before wwid",
       {{"eui", "e1\n"}, {"wwid", "w1\n"}, {"device/serial", "s1\n"}},
       "NVME_EUI:E1"},
      {"white-space eui falls through to nguid",
       {{"eui", " \t\n"}, {"nguid", "n1\n"}, {"wwid", "w1\n"}},
       "NVME_NGUID:N1"},
      {"rejected eui falls through to wwid", {{"eui", "none\n"}, {"wwid", "w1\n"}}, "WWN:W1"},
      {"device/eui", {{"device/eui", "e2\n"}, {"nguid", "n1\n"}}, "NVME_EUI:E2"},
      {"device/nguid before wwid", {{"device/nguid", "n2\n"}, {"wwid", "w1\n"}}, "NVME_NGUID:N2"},
      {"device/wwid before serial", {{"device/wwid", "w2\n"}, {"device/serial", "s1\n"}}, "WWN:W2"},
      {"serial last", {{"device/serial", "  s1 \n"}}, "SERIAL:S1"},
      {"directory in place of eui", {{"eui/x", ""}, {"device/serial", "s1\n"}}, "SERIAL:S1"},
      {"rejected serial", {{"device/serial", "Default String\n"}}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    fixtureTree tree;
    tree.mkdir("/sys/devices/pci0000:00/block/sda");
    tree.link("/sys/class/block/sda", "../../devices/pci0000:00/block/sda");
    for (const auto& [relative, content] : c.attributes) {
      tree.write("/sys/devices/pci0000:00/block/sda/" + relative, content);
    }
    EXPECT_EQ(blockDeviceIdentifier("sda", tree.path("/sys/class/block")), c.want) << c.name;
  }
}

// A device is virtual when its resolved path contains "/virtual/", or when its upper-cased model
// contains one of six words. For example, "Msft VirtIO Disk" upper-cases to a string containing
// "VIRTIO".
TEST(BlockDeviceIdentifierTest, VirtualDiskSerialNamespace) {
  struct {
    const char* parent;
    std::optional<std::string> model;
    const char* want;
  } cases[] = {
      {"pci0000:00/0000:00:1f.2", "QEMU HARDDISK   \n", "VIRTUAL_SERIAL:QM00001"},
      {"pci0000:00/0000:00:1f.2", "qemu harddisk\n", "VIRTUAL_SERIAL:QM00001"},
      {"pci0000:00/0000:00:1f.2", "VBOX HARDDISK\n", "VIRTUAL_SERIAL:QM00001"},
      {"pci0000:00/0000:00:1f.2", "Virtual disk\n", "VIRTUAL_SERIAL:QM00001"},
      {"pci0000:00/0000:00:1f.2", "Msft VirtIO Disk\n", "VIRTUAL_SERIAL:QM00001"},
      {"pci0000:00/0000:00:1f.2", "VMware SCSI\n", "VIRTUAL_SERIAL:QM00001"},
      {"pci0000:00/0000:00:1f.2", "xen vbd\n", "VIRTUAL_SERIAL:QM00001"},
      {"virtual", std::nullopt, "VIRTUAL_SERIAL:QM00001"},
      {"pci0000:00/0000:00:1f.2", "Samsung SSD 870\n", "SERIAL:QM00001"},
      {"pci0000:00/0000:00:1f.2", std::nullopt, "SERIAL:QM00001"},
      {"virtualbus", std::nullopt, "SERIAL:QM00001"},  // "/virtual/" needs both slashes
  };
  for (const auto& c : cases) {
    fixtureTree tree;
    const std::string dir = std::string("/sys/devices/") + c.parent + "/block/sda";
    tree.write(dir + "/device/serial", "QM00001\n");
    if (c.model) tree.write(dir + "/device/model", *c.model);
    // substr(4) drops "/sys", so the link is "../../devices/…/block/sda", relative to
    // /sys/class/block.
    tree.link("/sys/class/block/sda", "../.." + dir.substr(4));
    EXPECT_EQ(isVirtualBlockDevice(tree.path("/sys/class/block/sda")),
              std::string_view(c.want).starts_with("VIRTUAL"))
        << c.parent << " " << c.model.value_or("(no model)");
    EXPECT_EQ(blockDeviceIdentifier("sda", tree.path("/sys/class/block")), c.want)
        << c.parent << " " << c.model.value_or("(no model)");
  }
}

// Each source names no existing path and no /sys/class/block entry. The walk therefore yields one
// name without identifiers, and resolving the source fails, so the by-uuid fallback is empty too.
// mountRoot rewrites the table on each pass.
TEST_F(SystemDiskTest, RootWithoutABlockDevice) {
  for (const auto& [source, type] : std::map<std::string, std::string>{
           {"overlay", "overlay"}, {"/dev/root", "ext4"}, {"rootfs", "rootfs"}}) {
    mountRoot(source, type);
    EXPECT_EQ(collect(), kUnavailable) << source;
  }
}

// Neither disk has an identifier, so the by-uuid links are compared with the resolved root source.
// 0a1b-2c3d leads to sdb1, and the dangling link does not match. Of the two entries for sda2, the
// first matching entry in the listing is used, here 1111-aaaa.
TEST_F(SystemDiskTest, FilesystemUUIDFallback) {
  disk("sda");
  disk("sdb");
  partition("sda", "sda2");
  partition("sdb", "sdb1");
  tree.write("/dev/sda2", "");
  tree.write("/dev/sdb1", "");
  tree.link("/dev/disk/by-uuid/0a1b-2c3d", "../../sdb1");
  tree.link("/dev/disk/by-uuid/2222-bbbb", "../../sda2");
  tree.link("/dev/disk/by-uuid/1111-aaaa", "../../sda2");
  tree.link("/dev/disk/by-uuid/0000-dangling", "../../sdz9");
  mountRoot("/dev/sda2");
  EXPECT_EQ(collect(), available({"FS_UUID:1111-AAAA"}));
}

// Both the mount source and the by-uuid link resolve to /dev/dm-0, so the comparison of resolved
// paths matches. dm-0, with no members, is its own disk and has no identifier.
TEST_F(SystemDiskTest, FilesystemUUIDThroughALinkedSource) {
  stacked("dm-0", {});
  tree.write("/dev/dm-0", "");
  tree.link("/dev/mapper/vg-root", "../dm-0");
  tree.link("/dev/disk/by-uuid/5e6f7a8b", "../../dm-0");
  mountRoot("/dev/mapper/vg-root");
  EXPECT_EQ(collect(), available({"FS_UUID:5E6F7A8B"}));
}

// The first matching entry is rejected by the normalizer, and filesystemUUID then returns nothing
// instead of trying 1111-aaaa.
TEST_F(SystemDiskTest, FilesystemUUIDFirstMatchRejectedEndsTheSearch) {
  disk("sda");
  partition("sda", "sda2");
  tree.write("/dev/sda2", "");
  tree.link("/dev/disk/by-uuid/00000000-0000-0000-0000-000000000000", "../../sda2");
  tree.link("/dev/disk/by-uuid/1111-aaaa", "../../sda2");
  mountRoot("/dev/sda2");
  EXPECT_EQ(collect(), kUnavailable);
}

// A missing table is an error, so the state is Failed. A table with no root line is read
// successfully and gives an empty source, so the state is Unavailable.
TEST_F(SystemDiskTest, MountTableFailures) {
  EXPECT_EQ(collect(), kFailed);  // no mount table
  auto missing = rootMountSource(tree.root());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "open " + tree.path("/proc/self/mountinfo") + ": No such file or directory");

  tree.write("/proc/self/mountinfo", "21 26 0:20 / /sys rw - sysfs sysfs rw\n");
  EXPECT_EQ(collect(), kUnavailable);  // no root line

  // A line of 65536 bytes is over the 65535-byte limit. The read fails as a whole even though a
  // valid root line follows, so the state is Failed.
  tree.write("/proc/self/mountinfo",
             std::string(65536, 'x') + "\n26 1 8:2 / / rw - ext4 /dev/sda2 rw\n");
  EXPECT_EQ(collect(), kFailed);
}

TEST_F(SystemDiskTest, RootMountSourceTable) {
  const std::string root_line = "26 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
  struct {
    const char* name;
    std::string table;
    std::string want;
  } cases[] = {
      {"first of two root lines", root_line + "30 1 8:3 / / rw - ext4 /dev/sdb1 rw\n", "/dev/sda2"},
      {"no line feed at the end", "26 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw", "/dev/sda2"},
      {"runs of blanks and tabs", "26  1\t8:2 / \t /  rw shared:1 -  ext4\t\t/dev/sda2 rw\n",
       "/dev/sda2"},
      {"fewer than ten fields passed over", "26 1 8:2 / / rw - ext4 /dev/sdz\n" + root_line,
       "/dev/sda2"},
      {"separator among the last two fields passed over",
       "26 1 8:2 / / rw shared:1 a b c d - ext4\n" + root_line, "/dev/sda2"},
      {"no separator passed over", "26 1 8:2 / / rw shared:1 a b c d e\n" + root_line, "/dev/sda2"},
      {"mount point must be exactly /",
       "26 1 8:2 / /root rw shared:1 - ext4 /dev/sdz rw\n" + root_line, "/dev/sda2"},
      {"no-break space and vertical tab separate fields",
       "26 1 8:2 / /\xc2\xa0rw shared:1\v- ext4 /dev/sda2 rw\n", "/dev/sda2"},
      {"a lone 0xA0 byte is no white space",
       "26 1 8:2 / /\xa0 rw shared:1 - ext4 /dev/sdz rw\n" + root_line, "/dev/sda2"},
      {"escapes left as written", "26 1 8:2 / / rw shared:1 - ext4 /dev/disk\\040one rw\n",
       "/dev/disk\\040one"},
      {"optional fields before the separator",
       "26 1 8:2 / / rw shared:1 master:2 propagate_from:3 unbindable - btrfs /dev/nvme0n1p2 rw\n",
       "/dev/nvme0n1p2"},
      {"longest line before the root line", std::string(65535, 'x') + "\n" + root_line,
       "/dev/sda2"},
      {"over-long line after the root line", root_line + std::string(70000, 'x') + "\n",
       "/dev/sda2"},
      {"no root line", "21 26 0:20 / /sys rw shared:7 - sysfs sysfs rw\n", ""},
      {"empty table", "", ""},
  };
  // Each row is written over the same path, so only that row's table is read.
  for (const auto& c : cases) {
    tree.write("/proc/self/mountinfo", c.table);
    auto got = rootMountSource(tree.root());
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
  // Here the over-long line comes before the root line. The earlier row with 70000 bytes after the
  // root line succeeded, because the callback stops reading once the root line is found.
  tree.write("/proc/self/mountinfo", std::string(65536, 'x') + "\n" + root_line);
  auto too_long = rootMountSource(tree.root());
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().message(),
            "read " + tree.path("/proc/self/mountinfo") + ": line longer than 65535 bytes");
}

// dm-0 → dm-1 → dm-0 is cut off because dm-0 is still in expanding_, so sda is the only disk
// found. dm-2, which lists itself, yields nothing at all. Cycles are skipped rather than
// abandoning the walk.
TEST_F(SystemDiskTest, SlavesCycleContributesNothing) {
  disk("sda");
  stacked("dm-0", {"dm-1", "sda"});
  stacked("dm-1", {"dm-0"});
  stacked("dm-2", {"dm-2"});
  EXPECT_EQ(backingBlockDevices("dm-0", blockDir()), std::vector<std::string>{"sda"});
  EXPECT_EQ(backingBlockDevices("dm-1", blockDir()), std::vector<std::string>{"sda"});
  EXPECT_EQ(backingBlockDevices("dm-2", blockDir()), std::vector<std::string>{});
}

// Devices past kMaxStackDepth are passed over without being recorded, so sda at the end of the
// long chain is never reached. Entered at chain - 4, the walk reaches sda at depth 4.
TEST_F(SystemDiskTest, StackDepthIsBounded) {
  disk("sda");
  const int chain = kMaxStackDepth + 8;
  for (int i = 0; i < chain; ++i) {
    const std::string next = i + 1 < chain ? "dm-" + std::to_string(i + 1) : "sda";
    stacked("dm-" + std::to_string(i), {next});
  }
  EXPECT_EQ(backingBlockDevices("dm-0", blockDir()), std::vector<std::string>{});
  // The same chain entered near its end is shallow enough.
  EXPECT_EQ(backingBlockDevices("dm-" + std::to_string(chain - 4), blockDir()),
            std::vector<std::string>{"sda"});
}

// Cycle tracking only covers the current path, so each device is visited once for every path
// leading to it. Exceeding kMaxStackVisits abandons the walk, and backingBlockDevices discards
// everything found so far.
TEST_F(SystemDiskTest, FanOutAcrossLevelsIsAbandoned) {
  // Twelve levels of four devices, each built on all four of the next level: 4^12 paths.
  constexpr int kLevels = 12;
  constexpr int kWidth = 4;
  for (int level = kLevels - 1; level >= 0; --level) {
    for (int i = 0; i < kWidth; ++i) {
      std::vector<std::string> members;
      if (level + 1 < kLevels) {
        for (int j = 0; j < kWidth; ++j) {
          members.push_back("md" + std::to_string(level + 1) + "x" + std::to_string(j));
        }
      }
      stacked("md" + std::to_string(level) + "x" + std::to_string(i), members);
    }
  }
  // Starting one level above the last, the walk makes 1 + 4 = 5 visits and returns the four leaf
  // devices, which have no slaves, as disks.
  EXPECT_EQ(backingBlockDevices("md0x0", blockDir()), std::vector<std::string>{});
  EXPECT_EQ(backingBlockDevices("md" + std::to_string(kLevels - 2) + "x0", blockDir()).size(),
            static_cast<std::size_t>(kWidth));
}

}  // namespace
}  // namespace nodestamp::linuxhost
