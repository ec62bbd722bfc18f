#include "events/failing_addresses.h"

#include <gtest/gtest.h>

namespace quillotron {
namespace {

using Json = nlohmann::json;

Json Named(std::uint64_t offset, std::uint8_t expected, std::uint8_t found) {
  return {{"chunk", offset >> 20},
          {"chunkOffset", offset & 0xFFFFF},
          {"testedOffset", offset},
          {"expected", expected},
          {"found", found}};
}

Json PassNaming(const std::vector<Json>& addresses, std::optional<std::uint64_t> count = std::nullopt) {
  Json fault = {{"event", "fault"}, {"addresses", addresses}};
  if (count) fault["addressCount"] = *count;
  return fault;
}

TEST(FailingAddresses, OneByteOverManyPassesKeepsItsBitsAndItsPasses) {
  FailingAddresses addresses;
  // 0x1235 is byte 1 of its word: its bit 5 is the word's bit 13.
  AbsorbFaultAddresses(addresses, PassNaming({Named(0x1235, 0x20, 0x00)}));
  AbsorbFaultAddresses(addresses, PassNaming({Named(0x1235, 0x20, 0x00), Named(0x1235, 0x20, 0x00)}));
  AbsorbFaultAddresses(addresses, PassNaming({Named(0x1235, 0x01, 0x03)}));
  ASSERT_EQ(addresses.kept.size(), 1u);
  const FailingAddress& address = addresses.kept.at(0x1235);
  EXPECT_EQ(address.passes, 3u);  // a pass that lists a byte twice names it once
  EXPECT_EQ(address.foundZero, 1u << 13);
  EXPECT_EQ(address.foundOne, 1u << 9);
  EXPECT_EQ(addresses.Count(), 1u);
  EXPECT_FALSE(addresses.AtLeast());
}

TEST(FailingAddresses, AnEventWithoutAListNamesItsLowestByte) {
  FailingAddresses addresses;
  Json fault = Named(0x300004, 0xFF, 0xFE);
  fault["event"] = "fault";
  AbsorbFaultAddresses(addresses, fault);
  ASSERT_EQ(addresses.kept.size(), 1u);
  EXPECT_EQ(addresses.kept.begin()->first, 0x300004u);
  EXPECT_EQ(addresses.kept.begin()->second.chunk, 3u);
  EXPECT_EQ(addresses.kept.begin()->second.foundZero, 1u);
}

TEST(FailingAddresses, PastTheBoundTheCountIsAFloor) {
  FailingAddresses addresses;
  std::vector<Json> listed;
  for (std::uint64_t i = 0; i < FailingAddresses::kMostKept + 10; ++i) listed.push_back(Named(i * 4, 1, 0));
  AbsorbFaultAddresses(addresses, PassNaming(listed));
  EXPECT_EQ(addresses.kept.size(), FailingAddresses::kMostKept);
  EXPECT_TRUE(addresses.AtLeast());
  EXPECT_EQ(addresses.Count(), FailingAddresses::kMostKept + 10);

  // A pass that counted more than it listed.
  FailingAddresses counted;
  AbsorbFaultAddresses(counted, PassNaming({Named(8, 1, 0)}, 900));
  EXPECT_EQ(counted.Count(), 900u);
  EXPECT_TRUE(counted.AtLeast());
}

TEST(FailingAddresses, EntriesThatNameNoByteArePassedOver) {
  FailingAddresses addresses;
  AbsorbFaultAddresses(
      addresses,
      PassNaming({Json{{"chunk", 0}}, Named(4, 300 % 256, 0), Json("text"),
                  Json{{"chunk", 0}, {"chunkOffset", 0}, {"testedOffset", 0}, {"expected", 256}, {"found", 0}}}));
  ASSERT_EQ(addresses.kept.size(), 1u);
  EXPECT_EQ(addresses.kept.begin()->first, 4u);
}

}  // namespace
}  // namespace quillotron
