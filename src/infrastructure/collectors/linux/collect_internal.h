// The Linux collector's internal operations, declared here so that the tests can reach them. Every
// operation that reads the file system takes the root it reads under (empty in production, a
// fixture directory in tests) or full paths built from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "application/service/service.h"
#include "domain/error.h"
#include "infrastructure/collectors/common/signals.h"

namespace nodestamp::linuxhost {

// A normalizer of file content: the normalized text, or an error for content it refuses.
using textNormalizer = Result<std::string> (*)(std::string_view raw);

// File signals.

// Reads the file at path and normalizes it: unavailable when it is missing, not permitted or
// refused by the normalizer, failed on any other read failure, else available with one value.
RawSignal collectFileSignal(SignalType type, const std::string& path, textNormalizer normalize);

// The TPM endorsement key from the first usable of the two key files; never failed.
RawSignal collectTPMPublicKey(const std::string& root);

// System disk.

RawSignal collectSystemDisk(const std::string& root);

// The mount source of the first qualifying "/" line of root's "/proc/self/mountinfo", escapes
// left as written; empty when there is none. Fails when the table cannot be opened or read, or
// when a line over the length limit comes before the root line.
[[nodiscard]] Result<std::string> rootMountSource(const std::string& root);

// The mount source of one mount table line when it is a qualifying line for "/".
std::optional<std::string_view> rootSourceOfLine(std::string_view line);

// A stacked device's tree of "slaves" directories is walked at most this deep; a deeper device
// contributes nothing.
inline constexpr int kMaxStackDepth = 32;

// A walk that would visit more devices than this is abandoned and gives no disks, so a planted
// tree whose members fan out level after level cannot make the walk run for ever.
inline constexpr int kMaxStackVisits = 1024;

// The whole disks behind the device name, in "slaves" entry order, duplicates kept. A device met
// again while its own members are being walked (a cycle) contributes nothing.
std::vector<std::string> backingBlockDevices(std::string_view name, const std::string& block_dir);

std::string trimPartitionSuffix(std::string_view name);

// The disk's identifier from the first usable row of the probe table.
std::optional<std::string> blockDeviceIdentifier(std::string_view name,
                                                 const std::string& block_dir);

std::optional<std::string> normalizedFileIdentifier(std::string_view name_space,
                                                    const std::string& path);

bool isVirtualBlockDevice(const std::string& device_path);

// The "FS_UUID" identifier named by the first by-UUID link that resolves to the source. source_path
// is the mount source as the table gives it, with the root in front.
std::optional<std::string> filesystemUUID(const std::string& source_path,
                                          const std::string& by_uuid_dir);

// Network hardware addresses.

// One route netlink socket: the kernel's in production, a scripted fake in tests.
class routeSocket {
 public:
  virtual ~routeSocket() = default;
  // Sends one request datagram to the kernel.
  [[nodiscard]] virtual Result<void> Send(std::span<const std::uint8_t> request) = 0;
  // Receives one datagram into buffer and gives its full length, which exceeds the buffer's size
  // when the datagram did not fit.
  [[nodiscard]] virtual Result<std::size_t> Receive(std::span<std::uint8_t> buffer) = 0;
};

// A dump interrupted by a change of interfaces (NLM_F_DUMP_INTR) is asked for again, up to this
// many times in all; a list that never comes out whole is a failure, never a partial list.
inline constexpr int kMaxDumpAttempts = 4;

// Every link of one complete RTM_GETLINK dump over socket, in the kernel's order. Fails on a send
// or receive failure, a malformed or truncated message, an NLMSG_ERROR reply, an error carried by
// NLMSG_DONE, and when every attempt was interrupted.
[[nodiscard]] Result<std::vector<collectors::networkInterface>> dumpInterfaces(routeSocket& socket);

// Every network interface of the process's network namespace, up or down, in the kernel's order.
[[nodiscard]] Result<std::vector<collectors::networkInterface>> networkInterfaces();

// Signal 4 from the interfaces dumped over socket; failed when the dump fails.
RawSignal collectMACs(routeSocket& socket);

RawSignal collectMACs();

bool excludedInterface(std::string_view name);

}  // namespace nodestamp::linuxhost
