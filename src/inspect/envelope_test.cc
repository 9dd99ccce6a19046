/*
 * Tests OpenEnvelope through Open, which copies out the frame without its trailer. Every
 * single-bit flip in a payload must yield a CRC mismatch that names both values. A table of
 * malformed texts must each be refused with its exact message. A dropped character, an inserted
 * dash or a moved dash, at every payload position of many texts, must never open.
 */
#include "inspect/envelope.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "infrastructure/codec/crc32c.h"
#include "inspect/decode_testing.h"

namespace nodestamp::inspect {
namespace {

using namespace nodestamp::inspect::testing;

// Formats as the envelope's messages do, eight zero-padded upper-case digits: 0x1A2B gives
// 00001A2B.
std::string Hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// The frame the envelope of text holds.
Result<Bytes> Open(const std::string& text) {
  // OpenEnvelope takes a span of fixed extent, so the buffer has exactly kMaxPayload bytes.
  std::array<std::uint8_t, kMaxPayload> payload;
  auto size = OpenEnvelope(text, payload);
  if (!size) return std::unexpected(std::move(size.error()));
  // Only the first *size bytes are the frame; the CRC trailer after them is dropped.
  return Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(*size));
}

// Every bit of the payload, frame and trailer alike, is covered by the CRC-32C.
TEST(EnvelopeTest, EveryFlippedPayloadBitIsCaught) {
  // PayloadOf drops the nine-character header and the dashes, then decodes base32hex.
  const Bytes payload = PayloadOf(Compact(WorkedExample()));
  for (std::size_t bit = 0; bit < payload.size() * 8; ++bit) {
    Bytes flipped = payload;
    // bit / 8 picks the byte and bit % 8 the bit in it: bit 11 flips 0x08 of byte 1.
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    // The trailer is read from the flipped payload too. A flip in the frame changes the computed
    // value, and a flip in the trailer changes the stored one, so the expected message holds both.
    const std::span<const std::uint8_t> frame(flipped.data(), flipped.size() - 4);
    const std::uint32_t trailer = static_cast<std::uint32_t>(flipped[frame.size()]) << 24 |
                                  static_cast<std::uint32_t>(flipped[frame.size() + 1]) << 16 |
                                  static_cast<std::uint32_t>(flipped[frame.size() + 2]) << 8 |
                                  flipped[frame.size() + 3];
    // TextOfPayload writes a correct length field and grouping, so the CRC is the only fault left.
    const auto decoded = Open(TextOfPayload(flipped));
    ASSERT_FALSE(decoded.has_value()) << "bit " << bit;
    EXPECT_EQ(decoded.error().message(), "CRC-32C mismatch: the trailer holds " + Hex32(trailer) +
                                             ", the frame gives " + Hex32(codec::Crc32c(frame)))
        << "bit " << bit;
  }
}

TEST(EnvelopeTest, RefusesMalformedText) {
  const std::string good = Compact(WorkedExample());
  const std::string field = good.substr(4, 4);
  const long length = std::stol(field, nullptr, 16);
  const std::string body = good.substr(9);  // the grouped payload
  char longer[5];
  // The field plus one, in four upper-case digits, claims one more character than the body has.
  std::snprintf(longer, sizeof longer, "%04lX", length + 1);
  // A text whose length field holds a letter, to be written in lower case.
  const Bytes payload_0x0a = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x01};  // 6 bytes, 10 characters
  const std::string with_letter = TextOfPayload(payload_0x0a);
  ASSERT_EQ(with_letter.substr(0, 9), "QX1-000A-");
  std::string lower_letter = with_letter;
  // Offset 7 is the field's last digit, the A.
  lower_letter[7] = 'a';
  std::string outside = good;
  // Offset 10 is the second payload character. The message counts offsets within the dash-free
  // payload, hence offset 1. W lies past base32hex's last letter, V.
  outside[10] = 'W';
  std::string lower_payload = good;
  lower_payload[11] = 'q';
  std::string moved_dash = good;
  // The first group spans offsets 9 to 12, so this swap puts a dash at 12, where a character
  // belongs.
  std::swap(moved_dash[12], moved_dash[13]);
  std::string no_dash = good;
  // With that dash gone, a fifth character stands at offset 13, where a dash is due.
  no_dash.erase(13, 1);
  // Five payload bytes give eight characters with no spare bits; four give seven with three.
  std::string spare_bits = TextOfPayload({1, 2, 3, 4});
  spare_bits.back() = static_cast<char>(spare_bits.back() + 1);

  // In the line-feed case, good.size() % 5 == 3 means the last group is full, so the extra
  // character stands where a dash belongs; otherwise it joins the last group and only the count is
  // off. The too-long text has 9 + 5120 = 5129 characters and is refused before its length field
  // is read.
  ExpectRefusals(
      std::vector<Refusal<std::string>>{
          {"empty", "", "missing prefix \"QX1-\""},
          {"other version", "QX2-" + good.substr(4), "missing prefix \"QX1-\""},
          {"lower-case prefix", "qx1-" + good.substr(4), "missing prefix \"QX1-\""},
          {"leading space", " " + good, "missing prefix \"QX1-\""},
          {"prefix only", "QX1-", "length field is not four upper-case hexadecimal digits"},
          {"lower-case length field", lower_letter,
           "length field is not four upper-case hexadecimal digits"},
          {"short length field", "QX1-00A-52QI",
           "length field is not four upper-case hexadecimal digits"},
          {"length field beyond the limit", "QX1-1001-" + body, "encoded payload too large: 4097"},
          {"no separator", "QX1-" + field + body, "missing \"-\" after the length field"},
          {"nothing after the field", "QX1-" + field, "missing \"-\" after the length field"},
          {"length field one more", "QX1-" + std::string(longer) + "-" + body,
           "length field says " + std::to_string(length + 1) +
               " characters, the encoded payload has " + std::to_string(length)},
          {"length field zero", "QX1-0000-" + body,
           "length field says 0 characters, the encoded payload has " + std::to_string(length)},
          {"dash moved", moved_dash, "misplaced dash at offset 12"},
          {"dash missing", no_dash, "missing dash at offset 13"},
          {"dash at the end", good + "-",
           "misplaced dash at offset " + std::to_string(good.size())},
          {"line feed at the end", good + "\n",
           good.size() % 5 == 3
               ? "missing dash at offset " + std::to_string(good.size())
               : "length field says " + std::to_string(length) +
                     " characters, the encoded payload has " + std::to_string(length + 1)},
          {"letter outside the alphabet", outside,
           "encoded payload: invalid base32hex character at offset 1"},
          {"lower-case payload letter", lower_payload,
           "encoded payload: invalid base32hex character at offset 2"},
          {"non-zero padding bits", spare_bits,
           "encoded payload: non-zero padding bits at the end of base32hex text"},
          {"payload too short", TextOfPayload({1, 2, 3}),
           "payload too short for its CRC-32C: 3 bytes"},
          {"text too long", "QX1-1000-" + std::string(5120, 'A'),
           "compact text too long: 5129 characters, at most 5128"},
      },
      Open);
}

// Grouping faults anywhere in texts of many lengths, the last groups included: a character left
// out, a dash put in or at the end, a dash moved by one. None of them opens.
TEST(EnvelopeTest, EveryGroupingFaultIsRefused) {
  // Texts of many lengths end sometimes in a full group and sometimes in a short one.
  std::vector<Fingerprint> cases = RandomFingerprints(20);
  cases.push_back(WorkedExample());
  cases.push_back(LargestCompressible());
  for (const Fingerprint& fp : cases) {
    const std::string good = Compact(fp);
    // A good text that failed to open would make every refusal below prove nothing.
    ASSERT_TRUE(Open(good).has_value());
    EXPECT_FALSE(Open(good + "-").has_value()) << good;
    // Starting at 9, the first payload character, only the grouped payload is altered; the header
    // is covered by the table above.
    for (std::size_t i = 9; i < good.size(); ++i) {
      std::string fewer = good;
      // Dropping a character shifts every later dash by one; in the last group, it leaves the
      // count short of the length field.
      fewer.erase(i, 1);
      EXPECT_FALSE(Open(fewer).has_value()) << "without character " << i;
      std::string dash = good;
      dash.insert(i, 1, '-');
      EXPECT_FALSE(Open(dash).has_value()) << "dash before character " << i;
      if (good[i] == '-') {
        // Skips i + 1 when the dash is the last character, so the swap stays inside the text.
        for (const std::size_t to : {i - 1, i + 1}) {
          if (to >= good.size()) continue;
          std::string moved = good;
          std::swap(moved[i], moved[to]);
          EXPECT_FALSE(Open(moved).has_value()) << "dash " << i << " moved to " << to;
        }
      }
    }
  }
}

}  // namespace
}  // namespace nodestamp::inspect
