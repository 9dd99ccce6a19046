/*
 * Table tests for the shared collector helpers. complete is fed duplicates, unknown types and an
 * empty list, and preferredMACs is run over interface lists with excludeBridges as its predicate.
 * A last test records each name the predicate is asked about, which pins the order of
 * preferredMACs' checks.
 */
#include "infrastructure/collectors/common/signals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nodestamp::collectors {
namespace {

TEST(CompleteTest, OrdersFillsAndReplaces) {
  // Two SystemDisk entries are given, so the later Failed one must replace the Available one;
  // types 0 and 9 are not among the expected 1 to 8 and must vanish.
  const std::vector<RawSignal> given = {
      {SignalSystemDisk, StateAvailable, {"WWN:A"}},
      {SignalProductUUID, StateUnavailable, {}},
      {SignalSystemDisk, StateFailed, {}},
      {9, StateAvailable, {"x"}},
      {0, StateAvailable, {"y"}},
  };
  const std::vector<RawSignal> want = {
      {1, StateUnavailable, {}},  {2, StateNotCollected, {}}, {3, StateFailed, {}},
      {4, StateNotCollected, {}}, {5, StateNotCollected, {}}, {6, StateNotCollected, {}},
      {7, StateNotCollected, {}}, {8, StateNotCollected, {}},
  };
  EXPECT_EQ(complete(given), want);
  // An empty input still yields all eight types, each NotCollected.
  EXPECT_EQ(complete({}).size(), 8u);
}

networkInterface nic(std::string name, std::vector<std::uint8_t> address, bool loopback = false) {
  return networkInterface{std::move(name), loopback, std::move(address)};
}

bool excludeBridges(std::string_view name) { return name.starts_with("br-"); }

TEST(PreferredMACsTest, Table) {
  const std::vector<std::uint8_t> universal1 = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  const std::vector<std::uint8_t> universal2 = {0x3c, 0x7c, 0x3f, 0x00, 0x00, 0x01};
  // The local addresses start with 0x02 and 0x52, both with bit 0x02 set; the universal ones start
  // with 0x00 and 0x3C, both with that bit clear.
  const std::vector<std::uint8_t> local1 = {0x02, 0x42, 0xac, 0x11, 0x00, 0x02};
  const std::vector<std::uint8_t> local2 = {0x52, 0x54, 0x00, 0xab, 0xcd, 0xef};
  struct {
    const char* name;
    std::vector<networkInterface> interfaces;
    CollectionState want_state;
    std::vector<std::string> want;
  } cases[] = {
      {"only a local address besides loopback",
       {nic("lo", std::vector<std::uint8_t>(6, 0), true), nic("eth0", local1)},
       StateAvailable,
       {"0242AC110002"}},
      {"universal wins over local",
       {nic("wlan0", local1), nic("eth0", universal1)},
       StateAvailable,
       {"001A2B3C4D5E"}},
      {"two universal in enumeration order",
       {nic("enp2s0", universal2), nic("enp1s0", universal1)},
       StateAvailable,
       {"3C7C3F000001", "001A2B3C4D5E"}},
      {"several local in enumeration order",
       {nic("eth1", local2), nic("eth0", local1)},
       StateAvailable,
       {"525400ABCDEF", "0242AC110002"}},
      {"bond and member share an address",
       {nic("eno1", universal1), nic("bond0", universal1)},
       StateAvailable,
       {"001A2B3C4D5E", "001A2B3C4D5E"}},
      {"excluded by the predicate",
       {nic("br-1234", universal1), nic("eth0", local1)},
       StateAvailable,
       {"0242AC110002"}},
      {"loopback flag whatever the name", {nic("eth9", universal1, true)}, StateUnavailable, {}},
      {"no hardware address", {nic("ppp0", {})}, StateUnavailable, {}},
      {"InfiniBand address of 20 octets",
       {nic("ib0", std::vector<std::uint8_t>(20, 0x80))},
       StateUnavailable,
       {}},
      {"rejected addresses",
       {nic("eth0", std::vector<std::uint8_t>(6, 0)),
        nic("eth1", std::vector<std::uint8_t>(6, 0xff)),
        nic("eth2", {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb})},
       StateUnavailable,
       {}},
      {"only loopback", {nic("lo", std::vector<std::uint8_t>(6, 0), true)}, StateUnavailable, {}},
      {"no interfaces", {}, StateUnavailable, {}},
  };
  // The 20-octet case and the rejected-address case pass every interface test and reach
  // NormalizeMAC, so their Unavailable result rests on its refusal; the bond case shows that
  // duplicates are kept.
  for (const auto& c : cases) {
    EXPECT_EQ(preferredMACs(c.interfaces, excludeBridges),
              (RawSignal{SignalMACAddresses, c.want_state, c.want}))
        << c.name;
  }
}

TEST(PreferredMACsTest, PredicateAskedOnlyAfterLoopbackAndAddressTests) {
  std::vector<std::string> asked;
  // Records every name it is asked about and excludes only docker0.
  const auto recording = [&asked](std::string_view name) {
    asked.emplace_back(name);
    return name == "docker0";
  };
  const std::vector<networkInterface> interfaces = {
      nic("lo", std::vector<std::uint8_t>(6, 0), true),
      nic("tun0", {}),
      nic("docker0", {0x02, 0x42, 0x00, 0x00, 0x00, 0x01}),
      nic("eth0", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}),
  };
  EXPECT_EQ(preferredMACs(interfaces, recording),
            (RawSignal{SignalMACAddresses, StateAvailable, {"001A2B3C4D5E"}}));
  // lo is dropped by its loopback flag and tun0 by its empty address before the predicate runs, so
  // only docker0 and eth0 are asked, in enumeration order.
  EXPECT_EQ(asked, (std::vector<std::string>{"docker0", "eth0"}));
}

}  // namespace
}  // namespace nodestamp::collectors
