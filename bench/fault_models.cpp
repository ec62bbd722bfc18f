#include "bench/fault_models.h"

#include <array>
#include <bit>

namespace quillotron::campaign {

namespace {

// How often each writing kernel runs on one chunk over the whole plan: the
// passes of its tests, two iterations each.
struct Writer {
  const char* kernel;
  std::uint32_t launchesPerChunk;
};
constexpr std::array<Writer, 4> kWriters = {{{"RandomFill", 18}, {"CopyBlocks", 20}, {"StridingBits", 64},
                                             {"RandomAccessAndCheck", 10}}};

// How many words above the faulty one the neighbourhood pattern looks.
constexpr std::uint32_t kNeighbourDistance = 20;

std::uint32_t Below(std::mt19937_64& random, std::uint64_t bound) {
  return static_cast<std::uint32_t>(random() % bound);
}

// Several bits of one word at once, as a word fetched from the wrong place
// differs from the right one: 2 to 32 of them, the whole word inverted too.
std::uint32_t SeveralBits(std::mt19937_64& random) {
  const int wanted = 2 + static_cast<int>(Below(random, 31));
  std::uint32_t mask = 0;
  while (std::popcount(mask) < wanted) mask |= 1u << Below(random, 32);
  return mask;
}

}  // namespace

// Idle spells of 2 s, long enough for the after-idle fault's 1 s: the
// extended plan's four would take a minute at the default gap, in every run.
std::vector<std::string> PlanArguments(const std::string& plan) {
  return {"run", "--plan", plan, "--idle-gap", std::to_string(kIdleGapSeconds)};
}

// Models that only some data or only some tests reveal need not be found;
// the four before the aliasing of two chunks strike only where the data
// meets their condition, which may take a whole plan to tell. A fault after
// an idle spell strikes only in a plan with idle spells, whose burst must
// find it; a transfer fault only where data crosses the bus, in the
// transfer test, which must find it.
const std::vector<FaultModel>& FaultModels() {
  static const std::vector<FaultModel> models = {{"transient bit flip", true},
                                                 {"stuck-at-0 bit", true},
                                                 {"stuck-at-1 bit", true},
                                                 {"several bits of a word", true},
                                                 {"address aliasing", true},
                                                 {"coupling to a neighbour", false},
                                                 {"read-time fault", false},
                                                 {"0 only in all ones", false},
                                                 {"1 only in all zeros", false},
                                                 {"neighbourhood pattern", false},
                                                 {"aliasing of two chunks", false},
                                                 {"fault after an idle spell", true},
                                                 {"transfer fault", true}};
  return models;
}

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {{"Sequential random data", "RandomFill", "RandomFillCheck"},
                                              {"Block copy", "CopyBlocks", "CopyBlocksCheck"},
                                              {"Walking inversions", "StridingBits", "StridingBitsCheck"},
                                              {"Random access", "RandomAccessAndCheck", "RandomAccessAndCheck"},
                                              {"Whole plan", "", ""}};
  return targets;
}

std::string DrawFault(std::size_t model, const Target& target, std::mt19937_64& random) {
  const std::uint32_t offset = Below(random, kChunkBytes);
  const std::string place = "chunk=" + std::to_string(Below(random, kChunks)) + ",offset=" + std::to_string(offset);
  const std::string bit = ",bit=" + std::to_string(Below(random, 8));
  // A transient fault strikes after one launch of a writer; in the whole
  // plan any launch of any writer. A lasting fault acts after every launch
  // of the target's writer, or of any kernel in the whole plan.
  std::string writer = target.writer;
  std::uint32_t launches = 2;
  if (writer.empty()) {
    const Writer& chosen = kWriters[Below(random, kWriters.size())];
    writer = chosen.kernel;
    launches = chosen.launchesPerChunk;
  }
  const std::string once = ",kernel=" + writer + ",launch=" + std::to_string(1 + Below(random, launches));
  const std::string lasting = *target.writer != '\0' ? std::string(",kernel=") + target.writer : std::string();
  // A read-time fault acts while the target's check reads, or any check.
  const std::string checked = *target.checker != '\0' ? std::string(",kernel=") + target.checker : std::string();
  switch (model) {
    case 0: return place + bit + ",mode=flip" + once;
    case 1: return place + bit + ",mode=stuck0" + lasting;
    case 2: return place + bit + ",mode=stuck1" + lasting;
    case 3: return place + ",mode=word,mask=" + std::to_string(SeveralBits(random)) + once;
    case 4: return place + ",mode=alias,alias=" + std::to_string(2 + Below(random, 22)) + lasting;
    case 5: {
      // The victim is a byte of the word just before or after the written one.
      const std::uint32_t word = offset / 4 * 4;
      const bool after = word == 0 || (word + 4 < kChunkBytes && Below(random, 2) == 1);
      const std::uint32_t victim = (after ? word + 4 : word - 4) + Below(random, 4);
      return place + ",mode=couple,victim=" + std::to_string(victim) + bit + lasting;
    }
    case 6: return place + bit + ",mode=readtime" + checked;
    // The cell's own faults below act after every launch, whatever the
    // target: they belong to the cell and its neighbours, not to a kernel,
    // and what each plan leaves in memory decides whether they show.
    case 7: return place + bit + ",mode=ones0";
    case 8: return place + bit + ",mode=zeros1";
    case 9: return place + bit + ",mode=neighbour,distance=" + std::to_string(kNeighbourDistance);
    case 11:
      // Whatever the target: the fault belongs to the moment the memory
      // clock comes back, and strikes at the first launch after one of the
      // plan's idle spells, the burst's fill of the first chunk.
      return "chunk=0,offset=" + std::to_string(offset) + bit + ",mode=flip,after-idle=" +
             std::to_string(kIdleGapSeconds - 1) + ",launch=" + std::to_string(1 + Below(random, 4));
    case 12: {
      // Whatever the target: the byte is changed on its way across the bus,
      // in one of the transfer test's two crossings of its chunk each way.
      // The one-word write that proves each chunk is the first write over
      // offsets 0 to 3.
      const bool toDevice = Below(random, 2) == 0;
      const std::uint32_t first = toDevice && offset < 4 ? 2 : 1;
      return place + bit + ",mode=transfer,direction=" + (toDevice ? "toDevice" : "toHost") +
             ",transfer=" + std::to_string(first + Below(random, 2));
    }
    default: {
      // The same offset of another chunk.
      const std::uint32_t chunk = Below(random, kChunks);
      const std::uint32_t source = (chunk + 1 + Below(random, kChunks - 1)) % kChunks;
      return "chunk=" + std::to_string(chunk) + ",offset=" + std::to_string(offset) +
             ",mode=chunkalias,source=" + std::to_string(source);
    }
  }
}

}  // namespace quillotron::campaign
