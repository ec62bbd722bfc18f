#include "process/line_splitter.h"

#include <gtest/gtest.h>

namespace quillotron {
namespace {

using Lines = std::vector<std::string>;

TEST(LineSplitter, WholeLinesWhateverThePieces) {
  LineSplitter splitter;
  EXPECT_EQ(splitter.Add("Seed: 1", 7), Lines{});
  EXPECT_EQ(splitter.Add("2\nEnd", 5), Lines{"Seed: 12"});
  EXPECT_EQ(splitter.Add("\n\nA\nB", 5), (Lines{"End", "", "A"}));
  EXPECT_EQ(splitter.Rest(), "B");
  EXPECT_EQ(splitter.Rest(), std::nullopt);
  EXPECT_EQ(splitter.Add("C\n", 2), Lines{"C"});
  EXPECT_EQ(splitter.Rest(), std::nullopt);
}

}  // namespace
}  // namespace quillotron
