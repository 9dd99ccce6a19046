#include <gtest/gtest.h>

#include <algorithm>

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
  auto interfaces = networkInterfaces();
  ASSERT_TRUE(interfaces.has_value()) << interfaces.error().message();
  const auto lo = std::find_if(interfaces->begin(), interfaces->end(),
                               [](const auto& interface) { return interface.Name == "lo"; });
  ASSERT_NE(lo, interfaces->end());
  EXPECT_TRUE(lo->Loopback);
  EXPECT_EQ(lo->HardwareAddress, std::vector<std::uint8_t>(6, 0));
  for (const auto& interface : *interfaces) {
    EXPECT_FALSE(interface.Name.empty());
  }
}

}  // namespace
}  // namespace nodestamp::linuxhost
