#include "infrastructure/collectors/linux/platform_collector.h"

namespace nodestamp::linuxhost {

Result<Collection> platformCollector::Collect(const Context&) const {
  return Fail("host collection is not built yet");
}

}  // namespace nodestamp::linuxhost
