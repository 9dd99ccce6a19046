/*
 * Serializes a cborRoot into one fixed CBOR layout. Marshal first sums the exact encoded size so
 * the output is reserved once. It then writes every head through cborAppendHead, which picks the
 * shortest argument width.
 */
#include "infrastructure/codec/cbor.h"

namespace nodestamp::codec {
namespace {

// Gives the bytes a head takes: arguments below 24 fit in the initial byte, and larger ones add 1,
// 2, 4 or 8 bytes, so 1000 needs 3.
std::size_t HeadSize(std::uint64_t argument) {
  if (argument < 24) return 1;
  if (argument <= 0xFF) return 2;
  if (argument <= 0xFFFF) return 3;
  if (argument <= 0xFFFFFFFF) return 5;
  return 9;
}

void AppendUnsigned(std::vector<std::uint8_t>& out, std::uint64_t value) {
  cborAppendHead(out, kMajorUnsigned, value);
}

}  // namespace

void cborAppendHead(std::vector<std::uint8_t>& out, std::uint8_t major, std::uint64_t argument) {
  // Major sits in the top three bits, so it must be below 8; the low five bits take the argument
  // or the width code.
  const auto initial = static_cast<std::uint8_t>(major << 5);
  const std::size_t size = HeadSize(argument);
  if (size == 1) {
    out.push_back(static_cast<std::uint8_t>(initial | argument));
    return;
  }
  // Additional information 24, 25, 26 and 27 announce a 1-, 2-, 4- and 8-byte argument.
  const std::uint8_t info = size == 2 ? 24 : size == 3 ? 25 : size == 5 ? 26 : 27;
  out.push_back(static_cast<std::uint8_t>(initial | info));
  // Writes the argument most significant byte first: for 1000 the size is 3, so shifts 16 and 8
  // push 0x03 and 0xE8 after the initial 0x19.
  for (std::size_t shift = 8 * (size - 1); shift > 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(argument >> (shift - 8)));
  }
}

std::vector<std::uint8_t> cborWriter::Marshal(const cborRoot& root) const {
  // Five bytes cover the map head and keys 0 to 3. Each signal adds one byte for its three-element
  // array head and 17 per digest (a 0x50 head plus 16 bytes).
  std::size_t size = 5 + HeadSize(root.Version) + HeadSize(root.Platform) +
                     HeadSize(root.Architecture) + HeadSize(root.Signals.size());
  for (const cborSignal& signal : root.Signals) {
    size += 1 + HeadSize(signal.Type) + HeadSize(signal.State) + HeadSize(signal.Values.size()) +
            signal.Values.size() * 17;
  }
  std::vector<std::uint8_t> out;
  out.reserve(size);
  cborAppendHead(out, kMajorMap, 4);
  // The keys 0 to 3 each encode to one byte, so length-first order is their numeric order.
  AppendUnsigned(out, 0);
  AppendUnsigned(out, root.Version);
  AppendUnsigned(out, 1);
  AppendUnsigned(out, root.Platform);
  AppendUnsigned(out, 2);
  AppendUnsigned(out, root.Architecture);
  AppendUnsigned(out, 3);
  cborAppendHead(out, kMajorArray, root.Signals.size());
  for (const cborSignal& signal : root.Signals) {
    cborAppendHead(out, kMajorArray, 3);
    AppendUnsigned(out, signal.Type);
    AppendUnsigned(out, signal.State);
    cborAppendHead(out, kMajorArray, signal.Values.size());
    for (const auto& value : signal.Values) {
      cborAppendHead(out, kMajorBytes, value.size());
      out.insert(out.end(), value.begin(), value.end());
    }
  }
  return out;
}

}  // namespace nodestamp::codec
