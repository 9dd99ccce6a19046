/*
 * Tests for interface exclusion and for the netlink dump. One test reads the real kernel's
 * interface list. The rest feed scripted datagrams through fakeRouteSocket into dumpInterfaces, so
 * that complete, interrupted, late and broken replies can each be checked on their own. The append
 * helpers build the datagrams the way the kernel lays them out: a netlink header, an ifinfomsg,
 * then aligned attributes. fakeRouteSocket also records each request's sequence number, which
 * shows how many attempts were made and which numbers they used.
 */
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "infrastructure/collectors/linux/collect_internal.h"

namespace nodestamp::linuxhost {
namespace {

TEST(ExcludedInterfaceTest, Table) {
  struct {
    std::string_view name;
    bool want;
  } cases[] = {
      {"lo", true},         {"LO1", true},      {"lowpan0", true},    {"Docker0", true},
      {"veth12ab", true},   {"cni0", true},     {"flannel.1", true},  {"virbr0", true},
      {"br-1234", true},    {"BR-1234", true},  {"tap0", true},       {"tun0", true},
      {"wg0", true},        {"ztabc123", true}, {"tailscale0", true}, {"bridge0", false},
      {"eth0", false},      {"ens3", false},    {"bond0", false},     {"wlp2s0", false},
      {"enp0s31f6", false}, {"xlo", false},     {"", false},          {"l", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(excludedInterface(c.name), c.want) << c.name;
  }
}

TEST(NetworkInterfacesTest, ListsTheLoopbackInterface) {
  // This asks the running kernel, so it relies on a loopback interface named "lo" existing where
  // the tests run.
  auto interfaces = networkInterfaces();
  ASSERT_TRUE(interfaces.has_value()) << interfaces.error().message();
  const auto lo = std::find_if(interfaces->begin(), interfaces->end(),
                               [](const auto& interface) { return interface.Name == "lo"; });
  ASSERT_NE(lo, interfaces->end());
  EXPECT_TRUE(lo->Loopback);
  // The loopback's hardware address is expected as six zero bytes, so an all-zero address is still
  // reported rather than dropped.
  EXPECT_EQ(lo->HardwareAddress, std::vector<std::uint8_t>(6, 0));
  for (const auto& interface : *interfaces) {
    EXPECT_FALSE(interface.Name.empty());
  }
}

// A route netlink socket that replays scripted datagrams and records the sequence numbers of the
// requests it was sent. A datagram is sent whole; an empty script makes Receive fail.
class fakeRouteSocket final : public routeSocket {
 public:
  explicit fakeRouteSocket(std::deque<std::vector<std::uint8_t>> replies)
      : replies_(std::move(replies)) {}

  Result<void> Send(std::span<const std::uint8_t> request) override {
    nlmsghdr header;
    // Only the header is checked: the type, the flags and the sequence number that dumpInterfaces
    // sets for each attempt.
    std::memcpy(&header, request.data(), sizeof header);
    EXPECT_EQ(header.nlmsg_type, RTM_GETLINK);
    EXPECT_EQ(header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
    sequences.push_back(header.nlmsg_seq);
    return {};
  }

  Result<std::size_t> Receive(std::span<std::uint8_t> buffer) override {
    if (replies_.empty()) return Fail("receive network interfaces: no more replies");
    const std::vector<std::uint8_t> datagram = std::move(replies_.front());
    replies_.pop_front();
    // Only what fits is copied, but the datagram's full size is returned, the way recv with
    // MSG_TRUNC reports it; a 32769-byte datagram therefore shows up as a truncated message.
    std::memcpy(buffer.data(), datagram.data(), std::min(datagram.size(), buffer.size()));
    return datagram.size();
  }

  std::vector<std::uint32_t> sequences;

 private:
  std::deque<std::vector<std::uint8_t>> replies_;
};

// Appends one netlink message with the given payload, padded to the netlink alignment.
void appendMessage(std::vector<std::uint8_t>& datagram, std::uint16_t type, std::uint32_t sequence,
                   std::uint16_t flags, const std::vector<std::uint8_t>& payload) {
  nlmsghdr header{};
  header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(payload.size()));
  header.nlmsg_type = type;
  header.nlmsg_flags = flags;
  header.nlmsg_seq = sequence;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&header);
  datagram.insert(datagram.end(), bytes, bytes + sizeof header);
  datagram.insert(datagram.end(), payload.begin(), payload.end());
  // Padding the whole datagram to NLMSG_ALIGN lets the next message start where dumpOnce's offset
  // arithmetic expects it.
  datagram.resize(NLMSG_ALIGN(datagram.size()));
}

void appendAttribute(std::vector<std::uint8_t>& payload, std::uint16_t type,
                     const std::vector<std::uint8_t>& data) {
  rtattr attribute{};
  attribute.rta_len = static_cast<std::uint16_t>(RTA_LENGTH(data.size()));
  attribute.rta_type = type;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&attribute);
  payload.insert(payload.end(), bytes, bytes + sizeof attribute);
  payload.insert(payload.end(), data.begin(), data.end());
  // Each attribute is padded to RTA_ALIGN, matching the step parseLink takes to reach the next
  // attribute.
  payload.resize(RTA_ALIGN(payload.size()));
}

// One RTM_NEWLINK message for an Ethernet interface named name whose address ends in last.
void appendLink(std::vector<std::uint8_t>& datagram, std::uint32_t sequence, std::uint16_t flags,
                const std::string& name, std::uint8_t last) {
  ifinfomsg info{};
  // The ifinfomsg is left zeroed, so these links carry no IFF_LOOPBACK flag.
  std::vector<std::uint8_t> payload(NLMSG_ALIGN(sizeof info));
  std::memcpy(payload.data(), &info, sizeof info);
  appendAttribute(payload, IFLA_IFNAME, std::vector<std::uint8_t>(name.begin(), name.end() + 1));
  appendAttribute(payload, IFLA_ADDRESS, {0x00, 0x16, 0x3e, 0x00, 0x00, last});
  appendMessage(datagram, RTM_NEWLINK, sequence, flags | NLM_F_MULTI, payload);
}

std::vector<std::uint8_t> intPayload(int value) {
  std::vector<std::uint8_t> payload(sizeof value);
  std::memcpy(payload.data(), &value, sizeof value);
  return payload;
}

void appendDone(std::vector<std::uint8_t>& datagram, std::uint32_t sequence, int status,
                std::uint16_t flags = 0) {
  // The status goes in as an int payload, which dumpOnce reads as the dump's own result; a
  // negative value fails the dump.
  appendMessage(datagram, NLMSG_DONE, sequence, flags | NLM_F_MULTI, intPayload(status));
}

// A whole dump under sequence: links eth0 and eth1 in one datagram, NLMSG_DONE in the next; every
// message carries extra_flags.
std::deque<std::vector<std::uint8_t>> wholeDump(std::uint32_t sequence, std::uint16_t extra_flags) {
  std::vector<std::uint8_t> links;
  appendLink(links, sequence, extra_flags, "eth0", sequence);
  appendLink(links, sequence, extra_flags, "eth1", sequence + 0x10);
  std::vector<std::uint8_t> done;
  appendDone(done, sequence, 0, extra_flags);
  return {links, done};
}

std::vector<std::string> names(const std::vector<collectors::networkInterface>& interfaces) {
  std::vector<std::string> out;
  for (const auto& interface : interfaces) out.push_back(interface.Name);
  return out;
}

TEST(DumpInterfacesTest, CompleteDumpListsEveryLinkOnce) {
  fakeRouteSocket socket(wholeDump(1, 0));
  const auto interfaces = dumpInterfaces(socket);
  ASSERT_TRUE(interfaces.has_value()) << interfaces.error().message();
  EXPECT_EQ(names(*interfaces), (std::vector<std::string>{"eth0", "eth1"}));
  EXPECT_EQ(interfaces->at(1).HardwareAddress,
            (std::vector<std::uint8_t>{0x00, 0x16, 0x3e, 0x00, 0x00, 0x11}));
  // One complete dump means exactly one request, numbered 1.
  EXPECT_EQ(socket.sequences, std::vector<std::uint32_t>{1});
}

// An interrupted dump is thrown away whole and asked for again; late replies to the first request
// that arrive during the second are skipped by their sequence number.
TEST(DumpInterfacesTest, InterruptedDumpIsRetriedAndOnlyTheCompleteOneCounts) {
  std::deque<std::vector<std::uint8_t>> replies;
  std::vector<std::uint8_t> partial;
  appendLink(partial, 1, 0, "eth0", 1);
  // The NLM_F_DUMP_INTR flag on one message in the middle is enough to mark the whole first dump
  // as interrupted. Its eth0 is discarded along with gone0.
  appendLink(partial, 1, NLM_F_DUMP_INTR, "gone0", 2);
  replies.push_back(partial);
  std::vector<std::uint8_t> done;
  appendDone(done, 1, 0, NLM_F_DUMP_INTR);
  replies.push_back(done);
  std::vector<std::uint8_t> stale;
  // A late message still numbered 1 arrives after the retry has been sent; it is skipped because
  // the second request uses sequence 2.
  appendLink(stale, 1, 0, "stale0", 3);
  replies.push_back(stale);
  for (auto& datagram : wholeDump(2, 0)) replies.push_back(datagram);

  fakeRouteSocket socket(replies);
  const auto interfaces = dumpInterfaces(socket);
  ASSERT_TRUE(interfaces.has_value()) << interfaces.error().message();
  EXPECT_EQ(names(*interfaces), (std::vector<std::string>{"eth0", "eth1"}));
  EXPECT_EQ(socket.sequences, (std::vector<std::uint32_t>{1, 2}));
}

// The kernel may flag only the final NLMSG_DONE as interrupted.
TEST(DumpInterfacesTest, DumpInterruptedEveryTimeFailsAfterTheLastAttempt) {
  std::deque<std::vector<std::uint8_t>> replies;
  // One more dump is scripted than attempts are allowed, so the failure comes from the attempt
  // limit and not from the script running out.
  for (std::uint32_t sequence = 1; sequence <= kMaxDumpAttempts + 1; ++sequence) {
    std::vector<std::uint8_t> links;
    appendLink(links, sequence, 0, "eth0", 1);
    replies.push_back(links);
    std::vector<std::uint8_t> done;
    appendDone(done, sequence, 0, NLM_F_DUMP_INTR);
    replies.push_back(done);
  }
  fakeRouteSocket socket(replies);
  const auto interfaces = dumpInterfaces(socket);
  ASSERT_FALSE(interfaces.has_value());
  EXPECT_EQ(interfaces.error().message(),
            "list network interfaces: the list changed during each of 4 attempts");
  EXPECT_EQ(socket.sequences.size(), static_cast<std::size_t>(kMaxDumpAttempts));

  // The constructor takes the deque by value, so replies is still whole here, and collectMACs
  // turns the same failed dump into StateFailed.
  fakeRouteSocket again(replies);
  EXPECT_EQ(collectMACs(again).State, StateFailed);
}

TEST(DumpInterfacesTest, BrokenDumpsFail) {
  const auto links = [] {
    std::vector<std::uint8_t> datagram;
    appendLink(datagram, 1, 0, "eth0", 1);
    return datagram;
  }();
  std::vector<std::uint8_t> done_with_error;
  appendDone(done_with_error, 1, -EINTR);
  std::vector<std::uint8_t> error_reply;
  nlmsgerr error{};
  error.error = -EPERM;
  appendMessage(error_reply, NLMSG_ERROR, 1, 0,
                std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&error),
                                          reinterpret_cast<std::uint8_t*>(&error) + sizeof error));
  std::vector<std::uint8_t> malformed = links;
  // Dropping 4 bytes makes the last message's nlmsg_len reach past the end of the datagram, which
  // is reported as malformed.
  malformed.resize(malformed.size() - 4);
  // One byte more than the 32 KiB receive buffer.
  std::vector<std::uint8_t> oversized(32769, 0);

  struct {
    std::string name;
    std::deque<std::vector<std::uint8_t>> replies;
    std::string want;
  } cases[] = {
      {"error in NLMSG_DONE",
       {links, done_with_error},
       std::string("list network interfaces: ") + std::strerror(EINTR)},
      {"NLMSG_ERROR reply",
       {error_reply},
       std::string("list network interfaces: ") + std::strerror(EPERM)},
      {"message longer than its datagram",
       {malformed},
       "receive network interfaces: malformed message"},
      {"datagram larger than the buffer",
       {oversized},
       "receive network interfaces: message truncated"},
      {"no NLMSG_DONE", {links}, "receive network interfaces: no more replies"},
  };
  for (auto& c : cases) {
    fakeRouteSocket socket(c.replies);
    const auto interfaces = dumpInterfaces(socket);
    ASSERT_FALSE(interfaces.has_value()) << c.name;
    EXPECT_EQ(interfaces.error().message(), c.want) << c.name;
    // Every broken reply fails after one request: only an interrupted dump is retried.
    EXPECT_EQ(socket.sequences.size(), 1u) << c.name;
  }
}

}  // namespace
}  // namespace nodestamp::linuxhost
