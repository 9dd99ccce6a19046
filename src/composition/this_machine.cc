/*
 * Builds this machine's collector and compact codec for one call and generates with them under the
 * given key.
 */
#include "composition/this_machine.h"

#include "application/generate/generate.h"

namespace nodestamp::composition {

Result<std::string> GenerateOnThisMachine(bool full_output, std::span<const std::uint8_t> key) {
  const ThisMachine machine;
  return generation::Generate(machine.collector, machine.compact_codec, full_output, key);
}

}  // namespace nodestamp::composition
