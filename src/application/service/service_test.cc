/*
 * Tests the service with the fake collector and codec. The cases cover build's digesting rules,
 * signal ordering and type separation, the key-length refusal, compact and full output, and the
 * wrapping of each step's error. The fakes count collect calls and record each fingerprint they
 * encode, and the tests inspect these records.
 */
#include "application/service/service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/service/service_testing.h"

namespace nodestamp {
namespace {

using testing::FakeCodec;
using testing::FakeCollector;

// A 32-byte key, the shortest that NewService accepts.
const std::vector<std::uint8_t> kKey(32, 0x5A);

// Expected digests come from a separate protector under the same key. This works because the tests
// require equal key, type and text to give equal digests.
Protector TestProtector() { return NewProtector(kKey).value(); }

Collection WithSignals(std::vector<RawSignal> signals) {
  return Collection{PlatformLinux, ArchitectureX8664, std::move(signals)};
}

struct BuildCase {
  std::string name;
  RawSignal raw;
  Signal want;
};

TEST(BuildTest, DigestsOnlyNonEmptyValuesOfAvailableSignals) {
  const Protector p = TestProtector();
  // Each case pairs one raw signal with the signal build should produce from it.
  const std::vector<BuildCase> cases = {
      {"two empty texts become unavailable",
       {1, StateAvailable, {"", ""}},
       {1, StateUnavailable, {}}},
      {"an empty and a non-empty text",
       {2, StateAvailable, {"", "ABCDEF0123456789"}},
       {2, StateAvailable, {p.Digest(2, "ABCDEF0123456789")}}},
      {"a failed signal's value is dropped", {3, StateFailed, {"WWN:X"}}, {3, StateFailed, {}}},
      {"a not-collected signal passes", {4, StateNotCollected, {}}, {4, StateNotCollected, {}}},
      {"an unavailable signal passes", {5, StateUnavailable, {}}, {5, StateUnavailable, {}}},
      {"a repeated value is digested once",
       {4, StateAvailable, {"0242AC110002", "0242AC110002"}},
       {4, StateAvailable, {p.Digest(4, "0242AC110002")}}},
      {"the value is digested exactly as reported",
       {7, StateAvailable, {" abc "}},
       {7, StateAvailable, {p.Digest(7, " abc ")}}},
  };
  const FakeCodec codec;
  for (const BuildCase& c : cases) {
    // The collector is unused here; build is called directly with the same collection.
    const FakeCollector collector(WithSignals({c.raw}));
    const Service service = NewService(collector, codec, kKey).value();
    const Result<Fingerprint> got = service.build(WithSignals({c.raw}));
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
    // Version 1 is what build sets from kSchemaVersion.
    EXPECT_EQ(*got, (Fingerprint{1, PlatformLinux, ArchitectureX8664, {c.want}})) << c.name;
  }
}

TEST(BuildTest, TypeEntersTheDigestAndSignalsAreSorted) {
  const FakeCollector collector(Collection{});
  const FakeCodec codec;
  const Service service = NewService(collector, codec, kKey).value();
  const Result<Fingerprint> got = service.build(
      WithSignals({{6, StateAvailable, {"SERIAL1"}}, {5, StateAvailable, {"SERIAL1"}}}));
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->Signals.size(), 2u);
  EXPECT_EQ(got->Signals[0].Type, 5);
  EXPECT_EQ(got->Signals[1].Type, 6);
  // Because type enters the digest, the same text gives different values.
  EXPECT_NE(got->Signals[0].Values, got->Signals[1].Values);
  EXPECT_EQ(got->Version, 1);
}

TEST(NewServiceTest, ShortKeyIsRefusedUnwrapped) {
  const FakeCollector collector(Collection{});
  const FakeCodec codec;
  // 31 bytes, one short of the minimum.
  const auto got = NewService(collector, codec, std::vector<std::uint8_t>(31, 1));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "fingerprint namespace key must contain at least 32 bytes");
  // A null cause shows that the key error is not wrapped.
  EXPECT_EQ(got.error().cause(), nullptr);
}

TEST(GenerateTest, CompactModeReturnsTheCodecTextOnly) {
  const FakeCollector collector(WithSignals({{1, StateAvailable, {"X"}}}));
  const FakeCodec codec;
  const Service service = NewService(collector, codec, kKey).value();
  // "QX1-0004-FAKE" is the fake codec's fixed text.
  EXPECT_EQ(service.Generate(Context::Background(), false).value(), "QX1-0004-FAKE");
  // The codec was called once, with the single digest of "X".
  ASSERT_EQ(codec.encoded.size(), 1u);
  EXPECT_EQ(codec.encoded[0].Signals[0].Values.size(), 1u);
  // A second run over unchanged data gives the same text.
  EXPECT_EQ(service.Generate(Context::Background(), false).value(), "QX1-0004-FAKE");
  EXPECT_EQ(collector.calls, 2);
  // Two runs over unchanged data hand the codec equal fingerprints.
  EXPECT_EQ(codec.encoded[0], codec.encoded[1]);
}

TEST(GenerateTest, FullModeReturnsTheReport) {
  const FakeCollector collector(WithSignals({{8, StateUnavailable, {}}}));
  const FakeCodec codec;
  const Service service = NewService(collector, codec, kKey).value();
  // The hash is the fake codec's 0 to 31 bytes. PlatformLinux and ArchitectureX8664 both render as
  // 1.
  EXPECT_EQ(service.Generate(Context::Background(), true).value(),
            "{\"v\":1,\"p\":1,\"a\":1,\"f\":\"QX1-0004-FAKE\",\"h\":"
            "\"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\","
            "\"s\":[{\"t\":8,\"c\":2,\"x\":[]}]}");
}

TEST(GenerateTest, EachStepWrapsItsError) {
  const FakeCodec codec;
  {
    // A failing collector is wrapped under "collect host identity", with the original error kept
    // as the cause.
    const FakeCollector collector(Error("mount table unreadable"));
    const Service service = NewService(collector, codec, kKey).value();
    const auto got = service.Generate(Context::Background(), true);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "collect host identity: mount table unreadable");
    ASSERT_NE(got.error().cause(), nullptr);
    EXPECT_EQ(got.error().cause()->message(), "mount table unreadable");
    // Once collection fails, the codec is never called.
    EXPECT_TRUE(codec.encoded.empty());
  }
  {
    const FakeCollector collector(
        WithSignals({{3, StateUnavailable, {}}, {3, StateAvailable, {"A"}}}));
    const Service service = NewService(collector, codec, kKey).value();
    const auto got = service.Generate(Context::Background(), false);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "build fingerprint: duplicate signal type: 3");
    EXPECT_EQ(got.error().cause()->message(), "duplicate signal type: 3");
    EXPECT_TRUE(codec.encoded.empty());
  }
  {
    const FakeCollector collector(WithSignals({}));
    // The failing codec's error is wrapped under "encode fingerprint".
    const FakeCodec failing(Error("encoded payload too large: 4098"));
    const Service service = NewService(collector, failing, kKey).value();
    const auto got = service.Generate(Context::Background(), true);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "encode fingerprint: encoded payload too large: 4098");
    EXPECT_EQ(got.error().cause()->message(), "encoded payload too large: 4098");
  }
}

}  // namespace
}  // namespace nodestamp
