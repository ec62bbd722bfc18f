/*
 * Checks the generated definitions and the joined source as exact text, with no device involved.
 * The first test pins names and values, the second the order and spacing of a successful join, and
 * the third which lines count as defining a shared number. Expected numbers are typed out here, so
 * changing a host constant or the kernel order fails the first test.
 */
#include "kernels/kernel_source_join.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_resources.h"

namespace quillotron {
namespace {

TEST(SharedNumberDefinitionsTest, NameEachKernelsFinishSlotAfterItsPlaceInTheHostsOrder) {
  const std::string definitions = SharedNumberDefinitions();
  const struct {
    KernelIndex kernel;
    const char* line;
  } kSlots[] = {
      {kRandomFill, "#define FINISHED_RANDOM_FILL 0u\n"},
      {kRandomAccessAndCheck, "#define FINISHED_RANDOM_ACCESS_AND_CHECK 6u\n"},
      {kModuloTwentyCheck, "#define FINISHED_MODULO_TWENTY_CHECK 13u\n"},
  };
  // The space before the number and the newline after it make the match exact: a slot of 10u would
  // not pass for 0u.
  for (const auto& slot : kSlots) {
    EXPECT_NE(definitions.find(slot.line), std::string::npos) << kKernelNames[slot.kernel] << "\n" << definitions;
  }
  EXPECT_NE(definitions.find("#define RESULT_RECORDS 4096u\n"), std::string::npos) << definitions;
  EXPECT_NE(definitions.find("#define FAULT_REGIONS 64u\n"), std::string::npos) << definitions;
}

TEST(JoinKernelSourceTest, PutsTheSharedNumbersFirstAndTheFilesInTheirOrderEachAfterItsName) {
  // The second file lacks a final newline, which the expected source has.
  const std::vector<KernelSourceFile> files = {{"first.cl", "kernel void A(void) {}\n"},
                                               {"second.cl", "kernel void B(void) {}"}};
  const JoinedKernelSource joined = JoinKernelSource(files);
  ASSERT_EQ(joined.error, "");
  EXPECT_EQ(joined.source, SharedNumberDefinitions() +
                               "\n// ---- kernels/first.cl\n\nkernel void A(void) {}\n"
                               "\n// ---- kernels/second.cl\n\nkernel void B(void) {}\n");
}

TEST(JoinKernelSourceTest, RefusesAFileThatDefinesASharedNumberItself) {
  const struct {
    const char* text;
    const char* error;  // empty: joined
  } kCases[] = {
      {"#define RESULT_RECORDS 4096\n", "b.cl:1: defines RESULT_RECORDS"},
      {"// why\n  #  define FAULT_REGIONS 64u\n", "b.cl:2: defines FAULT_REGIONS"},
      {"\n\n#define FINISHED_STRESS_BLOCKS_AND_CHECK 9u", "b.cl:3: defines FINISHED_STRESS_BLOCKS_AND_CHECK"},
      {"#define STRETCH_UNIT_WORDS(x) x\n", "b.cl:1: defines STRETCH_UNIT_WORDS"},
      {"#define RESULT_RECORDS_SEEN 1\n", ""},
      {"// #define RESULT_RECORDS 4096\n", ""},
      {"#if RESULT_RECORDS > 1\n#endif\n", ""},
      {"#defineRESULT_RECORDS\n", ""},
  };
  for (const auto& c : kCases) {
    // The clash sits in the second file, so b.cl:1 also shows that line numbers restart with each
    // file.
    const std::vector<KernelSourceFile> files = {{"a.cl", "uint x;\n"}, {"b.cl", c.text}};
    const JoinedKernelSource joined = JoinKernelSource(files);
    if (std::string(c.error).empty()) {
      EXPECT_EQ(joined.error, "") << c.text;
      EXPECT_NE(joined.source.find(c.text), std::string::npos) << c.text;
    } else {
      // Searching backwards from position 0 can match only at the start, so this compares the
      // prefix and leaves the explanation after it open.
      EXPECT_EQ(joined.error.rfind(c.error, 0), 0u) << c.text << " -> " << joined.error;
      // The harmless a.cl was joined before the clash, and its text must be gone too.
      EXPECT_EQ(joined.source, "") << c.text;
    }
  }
}

}  // namespace
}  // namespace quillotron
