// Signal 4: the hardware addresses of the network interfaces. The interfaces are enumerated with
// one RTM_GETLINK dump over a route netlink socket, which lists every link, up or down, with its
// flags and its hardware address of whatever length; the choice among them is preferredMACs'.
// Only a complete dump counts: an error that the kernel puts in NLMSG_DONE fails the signal, and a
// dump that the kernel flags NLM_F_DUMP_INTR (the interfaces changed while it was being written)
// is asked for again a bounded number of times, each request under its own sequence number.
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "domain/fingerprint/unicode/unicode.h"
#include "infrastructure/collectors/linux/collect_internal.h"
#include "infrastructure/collectors/linux/file_access.h"

namespace nodestamp::linuxhost {
namespace {

constexpr std::array<std::string_view, 12> kExcludedPrefixes = {
    "lo", "docker", "veth", "cni", "flannel", "virbr", "br-", "tap", "tun", "wg", "zt", "tailscale",
};

// The kernel never puts more than 32 KiB into one datagram of a dump.
constexpr std::size_t kReceiveBytes = 32768;

std::string errnoText(std::string_view what, int error) {
  std::string message(what);
  message.append(": ").append(std::strerror(error));
  return message;
}

// Reads a header of type T at offset; the caller has checked that it fits. The buffer is only
// byte-aligned, so the header is copied out.
template <typename T>
T headerAt(const std::uint8_t* data, std::size_t offset) {
  T header;
  std::memcpy(&header, data + offset, sizeof header);
  return header;
}

// One RTM_NEWLINK message's payload: the ifinfomsg header and its attributes.
collectors::networkInterface parseLink(const std::uint8_t* payload, std::size_t length) {
  collectors::networkInterface interface;
  const auto info = headerAt<ifinfomsg>(payload, 0);
  interface.Loopback = (info.ifi_flags & IFF_LOOPBACK) != 0;
  std::size_t offset = NLMSG_ALIGN(sizeof(ifinfomsg));
  while (offset + sizeof(rtattr) <= length) {
    const auto attribute = headerAt<rtattr>(payload, offset);
    if (attribute.rta_len < sizeof(rtattr) || offset + attribute.rta_len > length) break;
    const std::uint8_t* data = payload + offset + RTA_LENGTH(0);
    const std::size_t size = attribute.rta_len - RTA_LENGTH(0);
    if (attribute.rta_type == IFLA_IFNAME) {
      const auto* text = reinterpret_cast<const char*>(data);
      interface.Name.assign(text, ::strnlen(text, size));
    } else if (attribute.rta_type == IFLA_ADDRESS) {
      interface.HardwareAddress.assign(data, data + size);
    }
    offset += RTA_ALIGN(attribute.rta_len);
  }
  return interface;
}

// The kernel's route netlink socket.
class kernelRouteSocket final : public routeSocket {
 public:
  explicit kernelRouteSocket(int fd) : fd_(fd) {}

  Result<void> Send(std::span<const std::uint8_t> request) override {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
      return Fail(errnoText("request network interfaces", errno));
    }
    return {};
  }

  Result<std::size_t> Receive(std::span<std::uint8_t> buffer) override {
    for (;;) {
      // MSG_TRUNC makes recv report a datagram's full length even when it did not fit.
      const ssize_t received = ::recv(fd_.get(), buffer.data(), buffer.size(), MSG_TRUNC);
      if (received >= 0) return static_cast<std::size_t>(received);
      if (errno != EINTR) return Fail(errnoText("receive network interfaces", errno));
    }
  }

 private:
  fileDescriptor fd_;
};

// The outcome of one dump request: the links, and whether the kernel flagged the dump as
// interrupted.
struct dumpAttempt {
  std::vector<collectors::networkInterface> interfaces;
  bool interrupted = false;
};

// Sends one RTM_GETLINK dump request numbered sequence and reads its replies up to NLMSG_DONE.
// Messages of other sequence numbers (late replies to an earlier request) are skipped.
Result<dumpAttempt> dumpOnce(routeSocket& socket, std::uint32_t sequence, std::uint8_t* buffer) {
  struct {
    nlmsghdr header;
    ifinfomsg info;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETLINK;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = sequence;
  request.info.ifi_family = AF_UNSPEC;
  if (auto sent =
          socket.Send(std::span(reinterpret_cast<const std::uint8_t*>(&request), sizeof request));
      !sent) {
    return std::unexpected(std::move(sent.error()));
  }

  dumpAttempt attempt;
  for (;;) {
    auto received = socket.Receive(std::span(buffer, kReceiveBytes));
    if (!received) return std::unexpected(std::move(received.error()));
    const std::size_t length = *received;
    if (length > kReceiveBytes) return Fail("receive network interfaces: message truncated");
    std::size_t offset = 0;
    while (offset + sizeof(nlmsghdr) <= length) {
      const auto header = headerAt<nlmsghdr>(buffer, offset);
      if (header.nlmsg_len < sizeof(nlmsghdr) || offset + header.nlmsg_len > length) {
        return Fail("receive network interfaces: malformed message");
      }
      const std::uint8_t* payload = buffer + offset + NLMSG_HDRLEN;
      const std::size_t payload_length = header.nlmsg_len - NLMSG_HDRLEN;
      if (header.nlmsg_seq == sequence) {
        if ((header.nlmsg_flags & NLM_F_DUMP_INTR) != 0) attempt.interrupted = true;
        if (header.nlmsg_type == NLMSG_DONE) {
          // NLMSG_DONE carries the dump's own status: a negative errno when the kernel gave up.
          if (payload_length >= sizeof(int)) {
            const int status = headerAt<int>(payload, 0);
            if (status < 0) return Fail(errnoText("list network interfaces", -status));
          }
          return attempt;
        }
        if (header.nlmsg_type == NLMSG_ERROR) {
          int error = EPROTO;
          if (payload_length >= sizeof(nlmsgerr)) error = -headerAt<nlmsgerr>(payload, 0).error;
          return Fail(errnoText("list network interfaces", error));
        }
        if (header.nlmsg_type == RTM_NEWLINK && payload_length >= sizeof(ifinfomsg)) {
          attempt.interfaces.push_back(parseLink(payload, payload_length));
        }
      }
      offset += NLMSG_ALIGN(header.nlmsg_len);
    }
  }
}

}  // namespace

Result<std::vector<collectors::networkInterface>> dumpInterfaces(routeSocket& socket) {
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReceiveBytes);
  for (int attempt = 1; attempt <= kMaxDumpAttempts; ++attempt) {
    auto dump = dumpOnce(socket, static_cast<std::uint32_t>(attempt), buffer.get());
    if (!dump) return std::unexpected(std::move(dump.error()));
    if (!dump->interrupted) return std::move(dump->interfaces);
  }
  return Fail("list network interfaces: the list changed during each of " +
              std::to_string(kMaxDumpAttempts) + " attempts");
}

Result<std::vector<collectors::networkInterface>> networkInterfaces() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return Fail(errnoText("open route netlink socket", errno));
  kernelRouteSocket socket(fd);
  return dumpInterfaces(socket);
}

bool excludedInterface(std::string_view name) {
  const std::string lower = unicode::Lowercase(name);
  for (const std::string_view prefix : kExcludedPrefixes) {
    if (std::string_view(lower).starts_with(prefix)) return true;
  }
  return false;
}

namespace {

RawSignal macsFrom(const Result<std::vector<collectors::networkInterface>>& interfaces) {
  if (!interfaces) return RawSignal{SignalMACAddresses, StateFailed, {}};
  return collectors::preferredMACs(*interfaces, excludedInterface);
}

}  // namespace

RawSignal collectMACs(routeSocket& socket) { return macsFrom(dumpInterfaces(socket)); }

RawSignal collectMACs() { return macsFrom(networkInterfaces()); }

}  // namespace nodestamp::linuxhost
