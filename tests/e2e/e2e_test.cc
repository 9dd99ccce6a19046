// Runs the real nodestamp binary on fabricated machines and checks its full JSON report. Each
// machine is a fixture root entered with chroot inside a private mount namespace, together with a
// fresh network namespace whose interfaces are made with "ip link". The shipped binary is static:
// the root holds nothing but the binary and the fixture's files, no C library, no loader, no /usr.
// Only a dynamic build (the sanitizer build) gets /usr, and whatever of /lib and /lib64 is not a
// link into it, bound in so that it loads. The expected digests are computed here from the
// fixture's identifiers under the build's namespace key.
//
// A cross build's binary runs through the user-mode emulator the build names, copied into the
// root beside it (it is static too); its report must be the one a native binary gives on the same
// machine, with the build target's architecture code.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "application/service/report.h"
#include "config/key.h"
#include "domain/fingerprint/protect.h"
#include "domain/fingerprint/types.h"
#include "domain/hex.h"
#include "infrastructure/collectors/linux/architecture.h"
#include "infrastructure/collectors/linux/file_access_testing.h"

namespace nodestamp {
namespace {

using linuxhost::testing::fixtureTree;

// What the report should say about one signal: its state and the identifier texts it digests.
struct expectedSignal {
  CollectionState state;
  std::vector<std::string> identifiers;
};

constexpr const char* kHostLibraries[] = {"/usr", "/lib", "/lib64"};

struct machine {
  std::vector<std::string> network;       // "ip" arguments, run in the machine's namespace
  std::vector<std::string> host_devices;  // device nodes bound over the same fixture paths
  std::vector<expectedSignal> signals;    // types 1 to 8
  bool unprivileged = false;              // run the binary as the user nobody
  std::vector<std::string> command = {"/nodestamp", "--full-json-output"};  // what runs in it
};

// A static binary needs nothing from the host; a dynamic one needs the C library and its loader.
constexpr bool kStaticBinary = NODESTAMP_BINARY_STATIC;
constexpr std::span<const char* const> kLibraryTops =
    kStaticBinary ? std::span<const char* const>() : std::span<const char* const>(kHostLibraries);

// The emulator that runs the build's programs on this host, empty for a native build, and where it
// goes in the root.
constexpr std::string_view kEmulator = NODESTAMP_EMULATOR;
constexpr char kEmulatorInRoot[] = "/emulator";

// A run that takes longer than this is stopped with SIGALRM and fails: no source may hang the
// program. Every machine here needs a small fraction of that.
constexpr unsigned kRunBoundSeconds = 30;

struct runResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Writes message, with errno's text unless errno is 0, to standard error and ends the child.
[[noreturn]] void die(const std::string& message) {
  const std::string line =
      message + (errno != 0 ? std::string(": ") + std::strerror(errno) : "") + "\n";
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(120);
}

// The child's part: new namespaces, bind mounts, interfaces, chroot, exec.
[[noreturn]] void enterMachine(const fixtureTree& tree, const machine& m) {
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) die("unshare");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) die("make / private");
  for (const char* top : kLibraryTops) {
    struct stat info {};
    if (::lstat(top, &info) != 0 || S_ISLNK(info.st_mode)) continue;
    if (::mount(top, tree.path(top).c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      die(std::string("bind ") + top);
    }
  }
  for (const std::string& device : m.host_devices) {
    if (::mount(device.c_str(), tree.path(device).c_str(), nullptr, MS_BIND, nullptr) != 0) {
      die("bind " + device);
    }
  }
  for (const std::string& arguments : m.network) {
    const std::string command = "ip " + arguments + " >&2";
    if (std::system(command.c_str()) != 0) {
      errno = 0;
      die("failed: " + command);
    }
  }
  if (::chroot(tree.root().c_str()) != 0 || ::chdir("/") != 0) die("chroot");
  if (m.unprivileged) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(linuxhost::testing::kNobody) != 0 ||
        ::setuid(linuxhost::testing::kNobody) != 0) {
      die("become nobody");
    }
  }
  ::alarm(kRunBoundSeconds);  // survives exec
  std::vector<char*> argv;
  if (!kEmulator.empty()) argv.push_back(const_cast<char*>(kEmulatorInRoot));
  for (const std::string& word : m.command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  die(std::string("exec ") + argv[0]);
}

runResult runMachine(const fixtureTree& tree, const machine& m) {
  for (const char* top : kLibraryTops) {
    struct stat info {};
    if (::lstat(top, &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      tree.link(top, std::filesystem::read_symlink(top).string());
    } else {
      tree.mkdir(top);
    }
  }
  for (const std::string& device : m.host_devices) tree.write(device, "");
  std::filesystem::copy_file(NODESTAMP_BINARY, tree.path("/nodestamp"));
  std::filesystem::copy_file(NODESTAMP_PROBE, tree.path("/generate_probe"));
  if (!kEmulator.empty()) {
    std::filesystem::copy_file(std::string(kEmulator), tree.path(kEmulatorInRoot));
  }
  if (!kStaticBinary) {
    // The sanitizer runtime reads /proc/self/exe and warns on standard error when it cannot.
    tree.link("/proc/self/exe", "/nodestamp");
  }

  int out[2];
  int err[2];
  runResult result;
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;
  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    enterMachine(tree, m);
  }
  ::close(out[1]);
  ::close(err[1]);
  result.out = readAll(out[0]);
  result.err = readAll(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.err += std::string("killed by signal ") + ::strsignal(WTERMSIG(status));
  }
  return result;
}

// The "s" member the report must end with, digests computed under the build's key.
std::string expectedSignalsJSON(const std::vector<expectedSignal>& signals) {
  auto protector = NewProtector(config::NamespaceKey());
  std::string json = "\"s\":[";
  for (std::size_t i = 0; i < signals.size(); ++i) {
    const auto type = static_cast<SignalType>(i + 1);
    std::vector<std::string> digests;
    for (const std::string& identifier : signals[i].identifiers) {
      digests.push_back(stringsUpper(protector->Digest(type, identifier).Hex()));
    }
    std::sort(digests.begin(), digests.end());
    digests.erase(std::unique(digests.begin(), digests.end()), digests.end());
    if (i > 0) json += ",";
    json += "{\"t\":" + std::to_string(type) + ",\"c\":" + std::to_string(signals[i].state) +
            ",\"x\":[";
    for (std::size_t j = 0; j < digests.size(); ++j) {
      json += (j > 0 ? ",\"" : "\"") + digests[j] + "\"";
    }
    json += "]}";
  }
  return json + "]}\n";
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "end-to-end machines need root (mount and network namespaces, chroot)";
    }
    // Some container runtimes refuse new namespaces even to root; probe in a throw-away child.
    const pid_t probe = ::fork();
    if (probe == 0) ::_exit(::unshare(CLONE_NEWNS | CLONE_NEWNET) == 0 ? 0 : errno & 0xFF);
    int status = 0;
    ::waitpid(probe, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      GTEST_SKIP() << "the machine refuses new mount and network namespaces: "
                   << std::strerror(WIFEXITED(status) ? WEXITSTATUS(status) : EINVAL);
    }
  }

  void expectReport(const machine& m) { expectReport(tree, m); }

  void expectReport(const fixtureTree& root, const machine& m) {
    const runResult run = runMachine(root, m);
    ASSERT_EQ(run.status, 0) << "stderr: " << run.err;
    EXPECT_EQ(run.err, "");
    const std::string head =
        "{\"v\":1,\"p\":1,\"a\":" + std::to_string(linuxhost::TargetArchitecture()) +
        ",\"f\":\"QX1-";
    EXPECT_EQ(run.out.substr(0, head.size()), head) << run.out;
    const std::size_t hash = run.out.find(",\"h\":\"");
    ASSERT_NE(hash, std::string::npos) << run.out;
    const std::string digits = run.out.substr(hash + 6, 64);
    EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(hash + 6 + 64, 7), "\",\"s\":[") << run.out;
    const std::string want = expectedSignalsJSON(m.signals);
    const std::size_t signals = run.out.find("\"s\":[");
    ASSERT_NE(signals, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(signals), want);
  }

  // The block-device tree of the kernel: device directories under /sys/devices, partitions inside
  // their disk's directory, /sys/class/block holding relative links to them.
  void blockDevice(const std::string& name, const std::string& dir) const {
    tree.mkdir(dir);
    tree.link("/sys/class/block/" + name, "../.." + dir.substr(4));
  }

  fixtureTree tree;
};

constexpr char kMountTableHead[] =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "22 27 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n";
constexpr char kMountTableTail[] =
    "28 27 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,size=8k,mode=755\n"
    "30 27 8:1 / /boot/efi rw,relatime shared:3 - vfat /dev/sda1 rw,fmask=0077\n";

// A workstation: DMI and TPM present, root on a logical volume over two SATA disks, a wired and a
// wireless interface besides bridges and veth pairs.
TEST_F(EndToEndTest, Workstation) {
  tree.write("/sys/class/dmi/id/product_uuid", "4c4c4544-0042-3510-8052-b4c04f565931\n");
  tree.write("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
  tree.write("/sys/class/dmi/id/board_serial", ".5NVXYZ1.CN1296.\n");
  tree.write("/sys/class/dmi/id/chassis_serial", "To Be Filled By O.E.M.\n");
  tree.write("/sys/class/dmi/id/product_serial", "  PF2ABCDE \n");
  tree.write("/sys/class/tpm/tpm0/device/ek_pub", std::string("\x00\x01\x0b\n", 4));

  const std::string ata = "/sys/devices/pci0000:00/0000:00:17.0/ata";
  blockDevice("sda", ata + "1/host0/target0:0:0/0:0:0:0/block/sda");
  blockDevice("sda2", ata + "1/host0/target0:0:0/0:0:0:0/block/sda/sda2");
  blockDevice("sdb", ata + "2/host1/target1:0:0/1:0:0:0/block/sdb");
  blockDevice("sdb1", ata + "2/host1/target1:0:0/1:0:0:0/block/sdb/sdb1");
  tree.write(ata + "1/host0/target0:0:0/0:0:0:0/block/sda/sda2/partition", "2\n");
  tree.write(ata + "2/host1/target1:0:0/1:0:0:0/block/sdb/sdb1/partition", "1\n");
  tree.write(ata + "1/host0/target0:0:0/0:0:0:0/block/sda/device/wwid", "naa.5000c500a1b2c3d4\n");
  tree.write(ata + "2/host1/target1:0:0/1:0:0:0/block/sdb/device/wwid",
             "t10.ATA     Samsung SSD 870 EVO 1TB                 S6PTNX0R123456\n");
  blockDevice("dm-0", "/sys/devices/virtual/block/dm-0");
  tree.link("/sys/devices/virtual/block/dm-0/slaves/sdb1", "../../../../pci0000:00");
  tree.link("/sys/devices/virtual/block/dm-0/slaves/sda2", "../../../../pci0000:00");
  tree.write("/dev/dm-0", "");
  tree.link("/dev/mapper/vg0-root", "../dm-0");
  tree.write("/proc/self/mountinfo", std::string(kMountTableHead) +
                                         "27 1 253:0 / / rw,relatime shared:1 - ext4 "
                                         "/dev/mapper/vg0-root rw,errors=remount-ro\n" +
                                         kMountTableTail);

  const machine m{
      .network =
          {
              "link add eth0 type veth peer name veth0",
              "link set eth0 address 00:1a:2b:3c:4d:5e",
              "link add wlan0 type veth peer name veth1",
              "link set wlan0 address 02:42:ac:11:00:02",
              "link add enp2s0 type veth peer name veth2",
              "link set enp2s0 address 3c:7c:3f:00:00:01",
              "link add br-5f2c type bridge",
              "link set br-5f2c address 00:aa:bb:cc:dd:ee",
              "link add Docker0 type bridge",
              "link set Docker0 address 00:aa:bb:cc:dd:ef",
          },
      .host_devices = {},
      .signals =
          {
              {StateAvailable, {"4C4C4544-0042-3510-8052-B4C04F565931"}},
              {StateAvailable, {"0123456789ABCDEF0123456789ABCDEF"}},
              {StateAvailable,
               {"WWN:NAA.5000C500A1B2C3D4", "WWN:T10.ATA SAMSUNG SSD 870 EVO 1TB S6PTNX0R123456"}},
              {StateAvailable, {"001A2B3C4D5E", "3C7C3F000001"}},
              {StateAvailable, {".5NVXYZ1.CN1296."}},
              {StateUnavailable, {}},
              {StateAvailable, {"PF2ABCDE"}},
              {StateAvailable, {"TPM_EK:00010B0A"}},
          },
  };
  expectReport(m);
}

// Hostile sources: a machine identifier linked to /dev/zero, a FIFO and a directory where DMI
// serials should be, a huge TPM key file, an over-long mount table line before the root line,
// and only locally administered addresses besides an excluded interface.
TEST_F(EndToEndTest, HostileSources) {
  tree.write("/sys/class/dmi/id/product_uuid", "00000000-0000-0000-0000-000000000000\n");
  tree.link("/etc/machine-id", "/dev/zero");
  tree.write("/sys/class/dmi/id/board_serial", "System Serial Number\n");
  tree.mkdir("/sys/class/dmi/id/chassis_serial");
  tree.fifo("/sys/class/dmi/id/product_serial");
  tree.write("/sys/class/tpm/tpm0/ek_pub", std::string(3 << 20, '\x7f'));
  tree.write("/proc/self/mountinfo", std::string(kMountTableHead) + std::string(70000, 'o') +
                                         "\n27 1 8:2 / / rw - ext4 /dev/sda2 rw\n");

  const machine m{
      .network =
          {
              "link add eth0 type veth peer name veth0",
              "link set eth0 address 02:42:ac:11:00:05",
              "link add tailscale0 type veth peer name veth1",
              "link set tailscale0 address 00:1a:2b:3c:4d:5f",
          },
      .host_devices = {"/dev/zero"},
      .signals =
          {
              {StateUnavailable, {}},
              {StateFailed, {}},
              {StateFailed, {}},
              {StateAvailable, {"0242AC110005"}},
              {StateAvailable, {"SYSTEM SERIAL NUMBER"}},
              {StateFailed, {}},
              {StateFailed, {}},
              {StateUnavailable, {}},
          },
  };
  expectReport(m);
}

// A bare virtual machine: no DMI, no TPM, a root partition whose disk has no identifier and is
// found through /dev/disk/by-uuid, and no network interface but the loopback.
TEST_F(EndToEndTest, BareVirtualMachineFallsBackToTheFilesystemUUID) {
  tree.write("/etc/machine-id", "b08dfa6083e7567a1921a715000001fb\n");
  const std::string disk = "/sys/devices/pci0000:00/0000:00:04.0/virtio1/block/vda";
  blockDevice("vda", disk);
  blockDevice("vda1", disk + "/vda1");
  tree.write(disk + "/vda1/partition", "1\n");
  tree.write(disk + "/serial", "127663372818094\n");  // not an attribute of the probe table
  tree.write("/dev/vda1", "");
  tree.write("/dev/vda", "");
  tree.link("/dev/disk/by-uuid/7d3e1c2a-4b5f-4e6d-9a8b-0c1d2e3f4a5b", "../../vda1");
  tree.link("/dev/disk/by-uuid/9f8e7d6c-5b4a-4321-8fed-cba987654321", "../../vda1");
  tree.link("/dev/disk/by-uuid/0a0b0c0d", "../../vda");
  tree.write("/proc/self/mountinfo", std::string(kMountTableHead) +
                                         "27 1 254:1 / / rw,relatime - ext4 /dev/vda1 rw\n" +
                                         std::string(70000, 'o') + "\n");

  const machine m{
      .network = {},
      .host_devices = {},
      .signals =
          {
              {StateUnavailable, {}},
              {StateAvailable, {"B08DFA6083E7567A1921A715000001FB"}},
              {StateAvailable, {"FS_UUID:7D3E1C2A-4B5F-4E6D-9A8B-0C1D2E3F4A5B"}},
              {StateUnavailable, {}},
              {StateUnavailable, {}},
              {StateUnavailable, {}},
              {StateUnavailable, {}},
              {StateUnavailable, {}},
          },
  };
  expectReport(m);
}

// The signals of a machine that offers nothing: no DMI, no TPM, an overlay root, only the loopback.
std::vector<expectedSignal> nothingAvailable() {
  return std::vector<expectedSignal>(8, expectedSignal{StateUnavailable, {}});
}

constexpr char kOverlayRoot[] = "27 1 0:30 / / rw,relatime - overlay overlay rw,lowerdir=/l\n";

// Identifier paths that are not files to be read: each is refused before a single byte is read,
// as failed, and the run goes on.
TEST_F(EndToEndTest, IdentifierPathsThatAreNotFiles) {
  struct planted {
    const char* what;
    void (*plant)(const fixtureTree& root, const std::string& path);
  };
  const planted cases[] = {
      {"a FIFO with no writer",
       [](const fixtureTree& root, const std::string& path) { root.fifo(path); }},
      {"a 50 MiB file",
       [](const fixtureTree& root, const std::string& path) {
         root.write(path, "0123456789abcdef0123456789abcdef\n");
         std::filesystem::resize_file(root.path(path), std::uintmax_t{50} << 20);
       }},
      {"a directory", [](const fixtureTree& root, const std::string& path) { root.mkdir(path); }},
  };
  for (const planted& c : cases) {
    SCOPED_TRACE(c.what);
    const fixtureTree root;
    c.plant(root, "/etc/machine-id");
    c.plant(root, "/sys/class/dmi/id/product_uuid");
    root.write("/proc/self/mountinfo", kOverlayRoot);
    machine m{.network = {}, .host_devices = {}, .signals = nothingAvailable()};
    m.signals[0].state = StateFailed;
    m.signals[1].state = StateFailed;
    expectReport(root, m);
  }
}

// Ill-formed UTF-8 and control bytes in DMI serials, a disk's identifier, a TPM key and the names
// of network interfaces. Each ill-formed byte of a text becomes U+FFFD, control bytes other than
// white space are kept, and the report holds only digests. The kernel refuses interface names with
// "/", ":" or what it takes for white space (0xA0 included) but takes any other byte.
TEST_F(EndToEndTest, IllFormedAndControlBytes) {
  tree.write("/sys/class/dmi/id/product_uuid", "01234567-89ab-cdef-0123-456789abcde\xff\n");
  tree.write("/etc/machine-id", std::string("0123456789abcdef\x01"
                                            "0123456789abcdef\n"));
  tree.write("/sys/class/dmi/id/board_serial",
             "AB\xff\x01"
             "c\x1b\xc3(\x7f\n");
  tree.write("/sys/class/dmi/id/chassis_serial", std::string("\0N\0O\0N\0E\0\n", 11));
  tree.write("/sys/class/dmi/id/product_serial", "\xed\xa0\x80-\x85x\t\ty\n");
  tree.write("/sys/class/tpm/tpm0/ek_pub", std::string("\xff\0\x1b", 3));
  const std::string disk = "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
  blockDevice("sda", disk + "/block/sda");
  blockDevice("sda1", disk + "/block/sda/sda1");
  tree.write(disk + "/block/sda/sda1/partition", "1\n");
  tree.write(disk + "/block/sda/device/wwid", "naa.\x1b[0m5000\xff\n");
  tree.write("/dev/sda1", "");
  tree.write("/proc/self/mountinfo",
             std::string(kMountTableHead) + "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n");

  const machine m{
      .network =
          {
              "link add 'e\xff\x01\x1b' type veth peer name veth0",
              "link set 'e\xff\x01\x1b' address 00:1a:2b:3c:4d:60",
              "link add '\xc3(x' type veth peer name veth1",
              "link set '\xc3(x' address 00:1a:2b:3c:4d:61",
              "link add 'x\x1b[31m' type veth peer name veth2",
              "link set 'x\x1b[31m' address 00:1a:2b:3c:4d:62",
              "link add 'Lo\xfe\x7f' type veth peer name veth3",
              "link set 'Lo\xfe\x7f' address 00:1a:2b:3c:4d:63",
              "link add 'tap\x80' type veth peer name veth4",
              "link set 'tap\x80' address 00:1a:2b:3c:4d:64",
          },
      .host_devices = {},
      .signals =
          {
              {StateUnavailable, {}},
              {StateUnavailable, {}},
              {StateAvailable, {"WWN:NAA.\x1b[0M5000\xef\xbf\xbd"}},
              {StateAvailable, {"001A2B3C4D60", "001A2B3C4D61", "001A2B3C4D62"}},
              {StateAvailable,
               {"AB\xef\xbf\xbd\x01"
                "C\x1b\xef\xbf\xbd(\x7f"}},
              {StateUnavailable, {}},
              {StateAvailable, {"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd-\xef\xbf\xbdX Y"}},
              {StateAvailable, {"TPM_EK:FF001B"}},
          },
  };
  expectReport(m);
}

// Stacked devices that loop back on themselves and a stack a thousand devices deep. The root's
// dm-0 is built on dm-1 and dm-2; dm-1 is built on dm-0 again (a cycle) and on a partition of
// sdb; dm-2 starts a chain of a thousand devices whose last one sits on sda1. The cycle adds
// nothing, the chain is cut off long before its end, and sdb alone gives the identifier.
TEST_F(EndToEndTest, StackedDevicesWithACycleAndAChainAThousandDeep) {
  const std::string ata = "/sys/devices/pci0000:00/0000:00:17.0/ata";
  blockDevice("sda", ata + "1/host0/target0:0:0/0:0:0:0/block/sda");
  blockDevice("sda1", ata + "1/host0/target0:0:0/0:0:0:0/block/sda/sda1");
  tree.write(ata + "1/host0/target0:0:0/0:0:0:0/block/sda/sda1/partition", "1\n");
  tree.write(ata + "1/host0/target0:0:0/0:0:0:0/block/sda/device/wwid", "naa.5000c500000000aa\n");
  blockDevice("sdb", ata + "2/host1/target1:0:0/1:0:0:0/block/sdb");
  blockDevice("sdb1", ata + "2/host1/target1:0:0/1:0:0:0/block/sdb/sdb1");
  tree.write(ata + "2/host1/target1:0:0/1:0:0:0/block/sdb/sdb1/partition", "1\n");
  tree.write(ata + "2/host1/target1:0:0/1:0:0:0/block/sdb/device/wwid", "naa.5000c500000000bb\n");
  constexpr int kChain = 1000;
  for (int n = 0; n <= 2 + kChain; ++n) {
    const std::string name = "dm-" + std::to_string(n);
    blockDevice(name, "/sys/devices/virtual/block/" + name);
  }
  const auto member = [this](int n, const std::string& name, const std::string& target) {
    tree.link("/sys/devices/virtual/block/dm-" + std::to_string(n) + "/slaves/" + name, target);
  };
  member(0, "dm-1", "../../dm-1");
  member(0, "dm-2", "../../dm-2");
  member(1, "dm-0", "../../dm-0");
  member(1, "sdb1", "../../../../pci0000:00");
  for (int n = 2; n < 2 + kChain; ++n) {
    const std::string next = "dm-" + std::to_string(n + 1);
    member(n, next, "../../" + next);
  }
  member(2 + kChain, "sda1", "../../../../pci0000:00");
  tree.write("/dev/dm-0", "");
  tree.write("/proc/self/mountinfo",
             std::string(kMountTableHead) + "27 1 253:0 / / rw - ext4 /dev/dm-0 rw\n");

  machine m{.network = {}, .host_devices = {}, .signals = nothingAvailable()};
  m.signals[2] = {StateAvailable, {"WWN:NAA.5000C500000000BB"}};
  expectReport(m);
}

// A mount table of 100,000 lines with the root line last, and a by-UUID directory of 10,000 links
// of which every other one dangles and only the last in name order names the root device.
TEST_F(EndToEndTest, HugeMountTableAndByUUIDDirectory) {
  const std::string disk = "/sys/devices/pci0000:00/0000:00:04.0/virtio1/block/vda";
  blockDevice("vda", disk);
  blockDevice("vda1", disk + "/vda1");
  tree.write(disk + "/vda1/partition", "1\n");
  tree.write("/dev/vda1", "");
  tree.write("/dev/vda2", "");
  constexpr int kLinks = 10000;
  for (int n = 0; n < kLinks - 1; ++n) {
    char name[40];
    std::snprintf(name, sizeof name, "%08x-0000-4000-8000-000000000000", n);
    tree.link(std::string("/dev/disk/by-uuid/") + name, n % 2 == 0 ? "../../vda2" : "../../gone");
  }
  tree.link("/dev/disk/by-uuid/f0e1d2c3-0000-4000-8000-00000000ffff", "../../vda1");
  constexpr int kLines = 100000;
  std::string table;
  for (int n = 0; n < kLines - 1; ++n) {
    const std::string id = std::to_string(100 + n);
    table += id + " 27 0:" + id + " / /run/user/" + id + " rw,nosuid - tmpfs tmpfs rw\n";
  }
  table += "27 1 254:1 / / rw,relatime - ext4 /dev/vda1 rw\n";
  tree.write("/proc/self/mountinfo", table);

  machine m{.network = {}, .host_devices = {}, .signals = nothingAvailable()};
  m.signals[2] = {StateAvailable, {"FS_UUID:F0E1D2C3-0000-4000-8000-00000000FFFF"}};
  expectReport(m);
}

// A line of 1 MiB before the root line stops the mount table's reading: the system disk fails.
TEST_F(EndToEndTest, MountTableWithAOneMebibyteLine) {
  tree.write("/dev/vda1", "");
  tree.write("/proc/self/mountinfo", std::string(kMountTableHead) +
                                         std::string(std::size_t{1} << 20, 'o') + "\n" +
                                         "27 1 254:1 / / rw - ext4 /dev/vda1 rw\n");

  machine m{.network = {}, .host_devices = {}, .signals = nothingAvailable()};
  m.signals[2].state = StateFailed;
  expectReport(m);
}

// The binary run by the user nobody on a machine whose DMI files, first TPM key file and a disk's
// wwid are readable by root only: each of those counts as missing, and the disk's serial stands in.
TEST_F(EndToEndTest, UnprivilegedUserAndRootOnlyFiles) {
  tree.write("/sys/class/dmi/id/product_uuid", "4c4c4544-0042-3510-8052-b4c04f565931\n");
  tree.write("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
  tree.write("/sys/class/dmi/id/board_serial", ".5NVXYZ1.CN1296.\n");
  tree.write("/sys/class/dmi/id/chassis_serial", "CZ1234\n");
  tree.write("/sys/class/dmi/id/product_serial", "PF2ABCDE\n");
  tree.write("/sys/class/tpm/tpm0/ek_pub", "\x01\x02");
  tree.write("/sys/class/tpm/tpm0/device/ek_pub", "\x03\x04");
  for (const char* path : {"/sys/class/dmi/id/product_uuid", "/sys/class/dmi/id/board_serial",
                           "/sys/class/dmi/id/chassis_serial", "/sys/class/tpm/tpm0/ek_pub"}) {
    tree.chmod(path, 0400);
  }
  const std::string disk = "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
  blockDevice("sda", disk + "/block/sda");
  blockDevice("sda1", disk + "/block/sda/sda1");
  tree.write(disk + "/block/sda/sda1/partition", "1\n");
  tree.write(disk + "/block/sda/device/wwid", "naa.5000c500a1b2c3d4\n");
  tree.chmod(disk + "/block/sda/device/wwid", 0400);
  tree.write(disk + "/block/sda/device/serial", "WD-WCC4N0123456\n");
  tree.write("/dev/sda1", "");
  tree.write("/proc/self/mountinfo",
             std::string(kMountTableHead) + "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n");

  machine m{.network = {}, .host_devices = {}, .signals = nothingAvailable(), .unprivileged = true};
  m.signals[1] = {StateAvailable, {"0123456789ABCDEF0123456789ABCDEF"}};
  m.signals[2] = {StateAvailable, {"SERIAL:WD-WCC4N0123456"}};
  m.signals[6] = {StateAvailable, {"PF2ABCDE"}};
  m.signals[7] = {StateAvailable, {"TPM_EK:0304"}};
  expectReport(m);
}

// nodestamp_generate of the C library, called by a static program under the build's key, gives
// the program's own line on the same machine, in both output forms.
TEST_F(EndToEndTest, LibraryGeneratesTheProgramsLine) {
  // Each run gets a fresh copy of the machine.
  const auto run = [](const machine& m) {
    const fixtureTree root;
    root.write("/sys/class/dmi/id/product_uuid", "4c4c4544-0042-3510-8052-b4c04f565931\n");
    root.write("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    root.write("/sys/class/dmi/id/product_serial", "PF2ABCDE\n");
    root.write("/sys/class/tpm/tpm0/device/ek_pub", std::string("\x00\x01\x0b\n", 4));
    return runMachine(root, m);
  };
  std::string key;
  AppendHex(key, config::NamespaceKey(), HexCase::Lower);
  for (const bool full : {false, true}) {
    machine program{.network = {"link add eth0 type veth peer name veth0",
                                "link set eth0 address 00:1a:2b:3c:4d:5e"},
                    .host_devices = {},
                    .signals = {}};
    machine library = program;
    library.command = {"/generate_probe", key};
    if (full) {
      library.command.push_back("--full-json-output");
    } else {
      program.command.pop_back();
    }
    const runResult want = run(program);
    const runResult got = run(library);
    ASSERT_EQ(want.status, 0) << want.err;
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(want.out.substr(0, full ? 2 : 4), full ? "{\"" : "QX1-");
    EXPECT_EQ(got.out, want.out) << (full ? "full JSON" : "compact");
  }
}

// Boards described by a device tree instead of DMI. The aarch64 build reads the board serial from
// the tree's serial-number property when DMI has no board_serial file, with the digest the same
// text gets from DMI; the x86-64 build never reads the tree.
TEST_F(EndToEndTest, DeviceTreeBoards) {
  constexpr char kSerialNumber[] = "/sys/firmware/devicetree/base/serial-number";
  const bool reads_device_tree = linuxhost::TargetArchitecture() == ArchitectureARM64;
  struct board {
    const char* what;
    const char* dmi_board_serial;  // nullptr: no DMI at all
    std::string device_tree_serial;
    expectedSignal want;
  };
  const board boards[] = {
      {"a serial in the device tree, no DMI", nullptr, std::string("10000000a1b2c3d4\0", 17),
       reads_device_tree ? expectedSignal{StateAvailable, {"10000000A1B2C3D4"}}
                         : expectedSignal{StateUnavailable, {}}},
      {"an empty serial", nullptr, "", {StateUnavailable, {}}},
      {"a serial of NULs only", nullptr, std::string("\0\0", 2), {StateUnavailable, {}}},
      {"a placeholder serial",
       nullptr,
       std::string("To Be Filled By O.E.M.\0", 23),
       {StateUnavailable, {}}},
      {"DMI and the device tree both",
       "DMI-7\n",
       std::string("DT-7\0", 5),
       {StateAvailable, {"DMI-7"}}},
  };
  for (const board& b : boards) {
    SCOPED_TRACE(b.what);
    const fixtureTree root;
    root.write("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    if (b.dmi_board_serial != nullptr) {
      root.write("/sys/class/dmi/id/board_serial", b.dmi_board_serial);
    }
    root.write(kSerialNumber, b.device_tree_serial);
    root.write("/proc/self/mountinfo", kOverlayRoot);
    machine m{.network = {}, .host_devices = {}, .signals = nothingAvailable()};
    m.signals[1] = {StateAvailable, {"0123456789ABCDEF0123456789ABCDEF"}};
    m.signals[4] = b.want;
    expectReport(root, m);
  }
}

}  // namespace
}  // namespace nodestamp
