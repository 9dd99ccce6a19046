// The Linux collector: reads the eight signals from the kernel's file systems and the network
// interface list, each with its collection state.
#pragma once

#include <string>

#include "application/service/service.h"

namespace nodestamp::linuxhost {

class platformCollector final : public Collector {
 public:
  // root is prefixed to every path read: empty in production, a fixture directory in tests.
  explicit platformCollector(std::string root = {}) : root_(std::move(root)) {}

  [[nodiscard]] Result<Collection> Collect(const Context& context) const override;

 private:
  std::string root_;
};

}  // namespace nodestamp::linuxhost
