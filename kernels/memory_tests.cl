// The memory test kernels, and the probe of how far kernels reach into
// a chunk. OpenCL C 1.2.
//
// Every kernel treats its chunk as wordCount 32-bit words.
//
// Layout. A GPU runs the work-items of a group side by side, so there, at
// every step, consecutive work-items touch consecutive 16-byte elements
// (uint4), which the hardware merges into a few full-width memory
// transactions. PoCL runs the work-items of a group one after another on one
// CPU thread, so there each work-item takes one contiguous stretch of
// memory, which its thread streams through in address order with 64-byte
// vectors (uint16) and, in the fills, with non-temporal stores that send the
// data out to memory instead of leaving it in a cache that the check would
// then read back. A CPU compiler target selects the stretches, anything else
// the interleaved layout; WORK_ITEM_STRETCHES, defined before this text,
// overrides the choice so that tests can run both layouts anywhere.
//
// The fill and check kernels move the chunk in units of UNIT_WORDS words:
// N = wordCount / UNIT_WORDS whole units, each group one contiguous span of
// them, and the 0 to UNIT_WORDS - 1 words after them (the tail) go one by one
// through work-item 0. The block copies move 16-byte elements in the same two
// layouts. No work-item ever reads what another one wrote in the same launch,
// so no outcome depends on timing.
//
// Sharpness. An odd iteration writes the complement of what iteration 0
// wrote, so each fill/check pair puts both 0 and 1 into every bit it covers.
// A check work-item visits its words in rising address order and keeps its
// first mismatch, which is thus its lowest. Each group then writes one record,
// results[group], the lowest of its work-items' findings (no two work-items
// own the same word, so exactly one holds it), or an empty record when none
// found anything; the host takes the lowest over all records. A launch has at
// most RESULT_RECORDS groups. Addresses are byte offsets within the chunk, and
// a record names the first differing byte of the failing word.
//
// Counting. Beside its record, every check counts the 32-bit words that
// differ from what it expects and, per bit position, how many of them had
// that bit wrong; it also counts them per region of the chunk (FAULT_REGIONS
// regions of ceil(wordCount / FAULT_REGIONS) words each, those at the end
// shorter or empty where wordCount does not divide) and keeps the highest
// failing byte, the last differing byte of the highest bad word. It adds
// these counts to the tally that follows the records in the results buffer
// (the host clears it; a check only adds). Only a slow path counts: a block
// whose one-sweep comparison shows a difference is read again and every word
// of it counted, while the steps after the blocks, a copy check's blocks that
// straddle an edge of a copy and the words after the last whole unit, which
// are compared unit by unit anyway, count what differs as they go. Each block
// gathers its counts in private counters and adds the non-zero ones with one
// atomic each when it is done (the steps after the blocks and the words after
// the units together count as one more block); its bad words of one region it
// gathers as a run, which it adds when it meets a bad word of another region
// or is done, so that a block that spans k regions adds at most k region
// counts. The counters then live only in the slow path and take no registers
// from the one-sweep loop on a GPU, and even a dead 1 GiB chunk costs at most
// 36 atomics per block of STEPS units (some tens of millions in all, against
// billions for one per word): its regions of 16 MiB are wider than any
// block's span of memory, so a block touches one or two of them.
//
// Finishing. Every kernel of the tests ends by counting its work-items that
// got through all their work into its own counter in the results buffer,
// with one atomic per group, after the group's last store; the host, which
// knows how many work-items it launched, compares when it reads the records
// back. A driver that ends work-items early (one that stops them, or one
// that, as llvmpipe does, ends their loops after so many iterations and lets
// them run on) then shows as a launch that did not finish, never as a
// memory fault.

#ifndef WORK_ITEM_STRETCHES
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || \
    defined(__powerpc64__) || defined(__riscv)
#define WORK_ITEM_STRETCHES 1
#else
#define WORK_ITEM_STRETCHES 0
#endif
#endif

#if WORK_ITEM_STRETCHES
typedef uint16 Unit;
#define UNIT_WORDS 16u
#define UNIT_LANES (uint16)(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u)
#define STORE_UNIT_LANES vstore16
#define LOAD_UNIT_LANES vload16
// How far apart, in units or elements, a work-item's consecutive accesses lie.
#define SHARE_STEP 1u
#else
typedef uint4 Unit;
#define UNIT_WORDS 4u
#define UNIT_LANES (uint4)(0u, 1u, 2u, 3u)
#define STORE_UNIT_LANES vstore4
#define LOAD_UNIT_LANES vload4
#define SHARE_STEP get_local_size(0)
#endif

// Writes that nothing in the same launch reads again.
#if WORK_ITEM_STRETCHES && defined(__has_builtin)
#if __has_builtin(__builtin_nontemporal_store)
#define STREAM_OUT(value, pointer) __builtin_nontemporal_store((value), (pointer))
#endif
#endif
#ifndef STREAM_OUT
#define STREAM_OUT(value, pointer) (*(pointer) = (value))
#endif

#define STEPS 32
#define GOLDEN 0x9E3779B9u
#define ACCESS_BATCH 32

// The host's MismatchRecord: 8 bytes, little-endian.
typedef struct {
  uint address;
  uchar expected;
  uchar found;
  uchar reserved;
  uchar parameterError;
} MismatchRecord;

// The host's FaultTally, which follows the RESULT_RECORDS records in the
// results buffer: the words that differed, for each bit position
// (0 = the word's least significant bit) how many of them had it wrong, the
// bad words of each region of the chunk, and the byte offset of the highest
// failing byte (meaningful only when badWords is not 0).
#define RESULT_RECORDS 4096
#define FAULT_REGIONS 64u
typedef struct {
  uint badWords;
  uint bitCounts[32];
  uint regionBadWords[FAULT_REGIONS];
  uint highestAddress;
} FaultTally;

static inline global FaultTally* TallyOf(global MismatchRecord* results) {
  return (global FaultTally*)(results + RESULT_RECORDS);
}

// The host's FinishCounts, which follow the tally: for each kernel, in the
// host's order of kernels, how many of its work-items finished since the
// host last read them.
#define FINISHED_RANDOM_FILL 0u
#define FINISHED_RANDOM_FILL_CHECK 1u
#define FINISHED_STRIDING_BITS 2u
#define FINISHED_STRIDING_BITS_CHECK 3u
#define FINISHED_COPY_BLOCKS 4u
#define FINISHED_COPY_BLOCKS_CHECK 5u
#define FINISHED_RANDOM_ACCESS_AND_CHECK 6u
#define FINISHED_OWN_ADDRESS_FILL 7u
#define FINISHED_OWN_ADDRESS_CHECK 8u
#define FINISHED_STRESS_BLOCKS_AND_CHECK 9u
#define FINISHED_MOVING_INVERSIONS_FILL 10u
#define FINISHED_MOVING_INVERSIONS_CHECK 11u
#define FINISHED_MODULO_TWENTY_FILL 12u
#define FINISHED_MODULO_TWENTY_CHECK 13u

static inline global uint* FinishCountsOf(global MismatchRecord* results) {
  return (global uint*)(TallyOf(results) + 1);
}

// Whether the work-item's loops ran as written. A driver that ends loops
// after so many iterations in all (llvmpipe) ends this one after its first
// lap once it has ended one before; a driver that runs loops to their end
// runs both laps. The lap count is one the compiler cannot know (no
// work-item has an id of 2^31 or more), so the loop stays a loop; where a
// compiler does see that it always ends with laps == goal, it drops the
// whole test, and rightly, since that compiler's loops run to their end.
static inline bool LoopsRanThrough(void) {
  uint goal = 2u + (uint)(get_global_id(0) >> 31);
  uint laps = 0u;
  for (uint lap = 0u; lap < goal; ++lap) laps += 1u;
  return laps == goal;
}

// The last step of every test kernel: every work-item of the group must come
// here, once, after its last store. Work-item 0 adds the group's finished
// work-items to the kernel's counter.
static inline void CountFinished(global MismatchRecord* results, uint counter, local uint* finished) {
  bool ranThrough = LoopsRanThrough();
  if (get_local_id(0) == 0) *finished = 0u;
  barrier(CLK_LOCAL_MEM_FENCE);
  if (ranThrough) atomic_inc(finished);
  barrier(CLK_LOCAL_MEM_FENCE);
  if (get_local_id(0) == 0) atomic_add(FinishCountsOf(results) + counter, *finished);
}

// A slow path's private counts, which it adds to the tally when it is done:
// the tally's figures, the highest failing byte, and the run of bad words it
// met last, all in region `region`. Each block that counts makes its own
// empty set, never a copy of another one: Mesa's compiler was seen to let
// changes to a copied struct reach the original, and every block would then
// add its predecessors' counts again.
typedef struct {
  global FaultTally* tally;
  uint regionWords;
  uint badWords;
  uint bitCounts[32];
  uint highestAddress;
  uint region;
  uint regionBadWords;
} FaultCounts;

static inline uint RegionWords(uint wordCount) {
  return max((wordCount + FAULT_REGIONS - 1u) / FAULT_REGIONS, 1u);
}

static inline FaultCounts NoFaults(global MismatchRecord* results, uint wordCount) {
  FaultCounts counts;
  counts.tally = TallyOf(results);
  counts.regionWords = RegionWords(wordCount);
  counts.badWords = 0u;
  for (uint bit = 0; bit < 32u; ++bit) counts.bitCounts[bit] = 0u;
  counts.highestAddress = 0u;
  counts.region = 0u;
  counts.regionBadWords = 0u;
  return counts;
}

static inline void AddRegionRun(FaultCounts* counts) {
  if (counts->regionBadWords == 0u) return;
  atomic_add(&counts->tally->regionBadWords[counts->region], counts->regionBadWords);
  counts->regionBadWords = 0u;
}

// The figures of a bad word but its region. Every bit position costs the
// same, whatever the difference, so the loop has a fixed length that a
// processor's compiler turns into vector adds.
static inline void CountBits(FaultCounts* counts, uint word, uint difference) {
  counts->badWords += 1u;
  for (uint bit = 0; bit < 32u; ++bit) counts->bitCounts[bit] += (difference >> bit) & 1u;
  uint highest = word * 4u + ((31u - clz(difference)) >> 3);
  counts->highestAddress = max(counts->highestAddress, highest);
}

static inline void CountWord(FaultCounts* counts, uint word, uint difference) {
  if (difference == 0u) return;
  uint region = word / counts->regionWords;
  if (region != counts->region) {
    AddRegionRun(counts);
    counts->region = region;
  }
  counts->regionBadWords += 1u;
  CountBits(counts, word, difference);
}

static inline void CountUnit(FaultCounts* counts, uint unit, Unit differences) {
  if (!any(differences != 0u)) return;
  uint words[UNIT_WORDS];
  STORE_UNIT_LANES(differences, 0, words);
  for (uint lane = 0; lane < UNIT_WORDS; ++lane) CountWord(counts, unit * UNIT_WORDS + lane, words[lane]);
}

// Each launch's counts fit 32 bits: a check counts each word of a chunk of
// at most 2^28 words once, the random accesses at most the two reads of
// each of their accesses, a few million in a pass.
static inline void AddToTally(FaultCounts* counts) {
  if (counts->badWords == 0u) return;
  global FaultTally* tally = counts->tally;
  atomic_add(&tally->badWords, counts->badWords);
  for (uint bit = 0; bit < 32u; ++bit) {
    if (counts->bitCounts[bit] != 0u) atomic_add(&tally->bitCounts[bit], counts->bitCounts[bit]);
  }
  atomic_max(&tally->highestAddress, counts->highestAddress);
  AddRegionRun(counts);
}

// Tracks a work-item's reported mismatch.
typedef struct {
  MismatchRecord record;
  bool seen;
} Finding;

static inline Finding NoFinding(void) {
  Finding finding;
  finding.record.address = 0;
  finding.record.expected = 0;
  finding.record.found = 0;
  finding.record.reserved = 0;
  finding.record.parameterError = 0;
  finding.seen = false;
  return finding;
}

// The group's lowest finding into results[group]: every work-item of the
// group must come here, once, at the end of the kernel. A clean work-item
// pays two barriers and one local load; only a work-item with a finding
// takes a local atomic. No address reaches UINT_MAX (a chunk holds at most
// 2^28 words), so it stands for "no finding".
static inline void WriteGroupFinding(global MismatchRecord* results, const Finding* finding, local uint* lowest) {
  if (get_local_id(0) == 0) *lowest = UINT_MAX;
  barrier(CLK_LOCAL_MEM_FENCE);
  if (finding->seen) atomic_min(lowest, finding->record.address);
  barrier(CLK_LOCAL_MEM_FENCE);
  uint least = *lowest;
  bool writes = least == UINT_MAX ? get_local_id(0) == 0 : finding->seen && finding->record.address == least;
  if (writes) results[get_group_id(0)] = finding->record;
}

// A bijective integer mixer: distinct words of a chunk get distinct values.
static inline uint Mix(uint x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// The data of the chunk: a Weyl sequence (word * GOLDEN + key) through a
// one-multiply bijective scrambler, cheap enough that a check keeps pace with
// memory, and a walk over units advances the sequence by additions only.
static inline uint Scramble(uint x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  return x;
}

static inline Unit ScrambleUnit(Unit x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  return x;
}

static inline uint4 Scramble4(uint4 x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  return x;
}

static inline uint Inversion(uint iteration) {
  return (iteration & 1u) ? 0xFFFFFFFFu : 0u;
}

static inline uint DataKey(uint seed) {
  return Mix(seed ^ 0xA511E9B3u);
}

static inline uint RandomWord(uint key, uint word) {
  return Scramble(word * GOLDEN + key);
}

// The unscrambled sequence values of the unit of words from `word` on.
static inline Unit WordCounter(uint key, uint word) {
  return ((Unit)word + UNIT_LANES) * GOLDEN + (Unit)key;
}

static inline Unit UnitCounter(uint key, uint unit) {
  return WordCounter(key, unit * UNIT_WORDS);
}

static inline uint4 RandomElement(uint key, uint element) {
  uint4 words = (uint4)(element * 4u) + (uint4)(0u, 1u, 2u, 3u);
  return Scramble4(words * GOLDEN + (uint4)key);
}

// Takes the first mismatch only: callers visit addresses in rising order.
static inline void NoteFirst(Finding* finding, uint word, uint expected, uint found) {
  if (expected == found || finding->seen) return;
  uint difference = expected ^ found;
  uint byte = (31u - clz(difference & (0u - difference))) >> 3;
  finding->record.address = word * 4u + byte;
  finding->record.expected = (uchar)(expected >> (8u * byte));
  finding->record.found = (uchar)(found >> (8u * byte));
  finding->seen = true;
}

// The first mismatching unit a check work-item meets. Keeping it
// takes selects only, so the loop over the units has no branch that depends
// on the data; the byte search waits for the end, when it is rarely needed.
typedef struct {
  uint unit;
  Unit expected;
  Unit found;
  bool seen;
} FirstBadUnit;

static inline FirstBadUnit NoBadUnit(void) {
  FirstBadUnit bad = {0u, (Unit)0u, (Unit)0u, false};
  return bad;
}

static inline void TrackFirst(FirstBadUnit* bad, uint unit, Unit expected, Unit found) {
  bool fresh = !bad->seen && any(found != expected);
  bad->unit = fresh ? unit : bad->unit;
  bad->expected = fresh ? expected : bad->expected;
  bad->found = fresh ? found : bad->found;
  bad->seen = bad->seen || fresh;
}

// A check compares the whole blocks of its share by OR-ing the differences of
// their units, which keeps the loop short and free of branches. Only a block
// that differs is read again, wholly and unit by unit, to find its first bad
// unit and to count its bad words. Should that second reading find nothing
// (a fault that came and went between the two readings), the block's first
// unit is reported with the differences seen, and the block counts as one
// bad word with every bit that differed anywhere in it, so that the failure
// is never lost and the tally never shows less than the records.
static inline void NoteBlockDifference(FirstBadUnit* bad, FaultCounts* counts, uint unit, Unit expected,
                                Unit differences) {
  if (!bad->seen) TrackFirst(bad, unit, expected, expected ^ differences);
  if (counts->badWords != 0u) return;
  uint words[UNIT_WORDS];
  STORE_UNIT_LANES(differences, 0, words);
  uint bits = 0u;
  for (uint lane = 0; lane < UNIT_WORDS; ++lane) bits |= words[lane];
  CountWord(counts, unit * UNIT_WORDS, bits);
}

// A check reads the two halves of its share side by side, a block of STEPS
// units from each in turn: two independent streams of reads keep more of
// them in flight than one. The halves hold `halfway` steps each, in whole
// blocks; the 0 to 2 * STEPS - 1 steps after them come last, one by one.
// The first half lies wholly below the second, so the first half's first
// mismatch, if any, is the share's lowest.
static inline uint Halfway(uint steps) {
  return steps / (2u * STEPS) * STEPS;
}

static inline FirstBadUnit LowerOf(const FirstBadUnit* low, const FirstBadUnit* high) {
  return low->seen ? *low : *high;
}

// The first bad word of the first bad unit.
static inline void NoteFirstUnit(Finding* finding, const FirstBadUnit* bad) {
  if (!bad->seen) return;
  uint expected[UNIT_WORDS];
  uint found[UNIT_WORDS];
  STORE_UNIT_LANES(bad->expected, 0, expected);
  STORE_UNIT_LANES(bad->found, 0, found);
  for (uint lane = 0; lane < UNIT_WORDS; ++lane) {
    NoteFirst(finding, bad->unit * UNIT_WORDS + lane, expected[lane], found[lane]);
  }
}

// Random accesses arrive in no order, so the lowest address is kept.
static inline void NoteLowest(Finding* finding, uint word, uint expected, uint found) {
  if (expected == found) return;
  uint difference = expected ^ found;
  uint byte = (31u - clz(difference & (0u - difference))) >> 3;
  uint address = word * 4u + byte;
  if (finding->seen && address >= finding->record.address) return;
  finding->record.address = address;
  finding->record.expected = (uchar)(expected >> (8u * byte));
  finding->record.found = (uchar)(found >> (8u * byte));
  finding->seen = true;
}

// The part of [from, to) that group `group` of `groups` takes: a contiguous
// span, the spans in group order.
static inline uint SpanStart(uint from, uint to, uint group, uint groups) {
  return from + (uint)((ulong)(to - from) * group / groups);
}

// The units (or elements) a work-item visits within [from, to): first,
// first + SHARE_STEP, ..., count of them. In stretches a work-item takes one
// contiguous part; interleaved, work-item i of the group takes every
// group-width-th unit from the i-th on.
typedef struct {
  uint first;
  uint count;
} Share;

static inline Share ShareOf(uint from, uint to) {
  uint lid = get_local_id(0);
  uint width = get_local_size(0);
  Share share;
#if WORK_ITEM_STRETCHES
  share.first = SpanStart(from, to, lid, width);
  share.count = SpanStart(from, to, lid + 1u, width) - share.first;
#else
  share.first = from + lid;
  share.count = share.first < to ? (to - share.first - 1u) / width + 1u : 0u;
#endif
  return share;
}

// A work-item's share of the group's span of [from, to).
static inline Share GroupShareOf(uint from, uint to) {
  uint group = get_group_id(0);
  uint groups = get_num_groups(0);
  return ShareOf(SpanStart(from, to, group, groups), SpanStart(from, to, group + 1u, groups));
}

// ---------------------------------------------------------------------------
// Sequential random data: word w holds Scramble(w * GOLDEN + key(seed)),
// inverted in odd iterations.

kernel void RandomFill(global uint* chunk, uint wordCount, uint seed, uint iteration,
                       global MismatchRecord* results) {
  local uint groupFinished;
  global Unit* units = (global Unit*)chunk;
  uint count = wordCount / UNIT_WORDS;
  Share share = GroupShareOf(0u, count);
  uint key = DataKey(seed);
  uint flip = Inversion(iteration);
  Unit counter = UnitCounter(key, share.first);
  Unit advance = (Unit)(SHARE_STEP * UNIT_WORDS * GOLDEN);

  global Unit* unit = units + share.first;
  for (uint i = 0; i < share.count; ++i) {
    STREAM_OUT(ScrambleUnit(counter) ^ flip, unit);
    counter += advance;
    unit += SHARE_STEP;
  }
  if (get_global_id(0) == 0) {
    for (uint w = count * UNIT_WORDS; w < wordCount; ++w) chunk[w] = RandomWord(key, w) ^ flip;
  }
  CountFinished(results, FINISHED_RANDOM_FILL, &groupFinished);
}

// Reads a block that differs again, unit by unit, for its first bad unit
// and its bad words.
static inline void RescanRandomBlock(FirstBadUnit* bad, global MismatchRecord* results, uint wordCount, global const Unit* units, uint first,
                              Unit counter, Unit advance, uint flip, Unit differences) {
  FaultCounts counts = NoFaults(results, wordCount);
  Unit firstExpected = ScrambleUnit(counter) ^ flip;
  for (uint step = 0; step < STEPS; ++step) {
    Unit expected = ScrambleUnit(counter) ^ flip;
    Unit found = units[first + step * SHARE_STEP];
    TrackFirst(bad, first + step * SHARE_STEP, expected, found);
    CountUnit(&counts, first + step * SHARE_STEP, expected ^ found);
    counter += advance;
  }
  NoteBlockDifference(bad, &counts, first, firstExpected, differences);
  AddToTally(&counts);
}

// checkMode 1 says that RandomAccessAndCheck has run since the fill; it
// leaves every word as filled, so both modes expect exactly RandomFill's data.
kernel void RandomFillCheck(global uint* chunk, uint wordCount, uint seed, uint iteration,
                            uint checkMode, global MismatchRecord* results) {
  local uint groupLowest;
  local uint groupFinished;
  (void)checkMode;
  global Unit* units = (global Unit*)chunk;
  uint count = wordCount / UNIT_WORDS;
  Share share = GroupShareOf(0u, count);
  uint key = DataKey(seed);
  uint flip = Inversion(iteration);
  uint halfway = Halfway(share.count);
  Unit advance = (Unit)(SHARE_STEP * UNIT_WORDS * GOLDEN);
  Unit counterLow = UnitCounter(key, share.first);
  Unit counterHigh = UnitCounter(key, share.first + halfway * SHARE_STEP);
  FirstBadUnit badLow = NoBadUnit();
  FirstBadUnit badHigh = NoBadUnit();

  for (uint i = 0; i < halfway; i += STEPS) {
    uint low = share.first + i * SHARE_STEP;
    uint high = low + halfway * SHARE_STEP;
    Unit startLow = counterLow;
    Unit startHigh = counterHigh;
    Unit differencesLow = (Unit)0u;
    Unit differencesHigh = (Unit)0u;
    for (uint step = 0; step < STEPS; ++step) {
      differencesLow |= units[low + step * SHARE_STEP] ^ ScrambleUnit(counterLow) ^ flip;
      differencesHigh |= units[high + step * SHARE_STEP] ^ ScrambleUnit(counterHigh) ^ flip;
      counterLow += advance;
      counterHigh += advance;
    }
    if (any(differencesLow != 0u)) {
      RescanRandomBlock(&badLow, results, wordCount, units, low, startLow, advance, flip, differencesLow);
    }
    if (any(differencesHigh != 0u)) {
      RescanRandomBlock(&badHigh, results, wordCount, units, high, startHigh, advance, flip, differencesHigh);
    }
  }
  FaultCounts counts = NoFaults(results, wordCount);
  for (uint i = 2u * halfway; i < share.count; ++i) {
    uint u = share.first + i * SHARE_STEP;
    Unit expected = ScrambleUnit(counterHigh) ^ flip;
    Unit found = units[u];
    TrackFirst(&badHigh, u, expected, found);
    CountUnit(&counts, u, expected ^ found);
    counterHigh += advance;
  }
  FirstBadUnit bad = LowerOf(&badLow, &badHigh);
  Finding finding = NoFinding();
  NoteFirstUnit(&finding, &bad);
  if (get_global_id(0) == 0) {
    for (uint w = count * UNIT_WORDS; w < wordCount; ++w) {
      uint expected = RandomWord(key, w) ^ flip;
      uint found = chunk[w];
      NoteFirst(&finding, w, expected, found);
      CountWord(&counts, w, expected ^ found);
    }
  }
  AddToTally(&counts);
  WriteGroupFinding(results, &finding, &groupLowest);
  CountFinished(results, FINISHED_RANDOM_FILL_CHECK, &groupFinished);
}

// ---------------------------------------------------------------------------
// Walking inversions. Counting the chunk's bits as b = 32 * word + bit, the
// bits with b mod stride == offset mod stride are 1 and all others 0 (a
// stride of 0 counts as 1); backwards counts b from the chunk's last bit
// down. Odd iterations invert the whole pattern. No division per word: each
// work-item keeps, for its current unit, the position of the first set bit
// of the unit's first word and moves it along as it steps.

typedef struct {
  uint stride;
  uint repeat;     // bits 0, stride, 2 * stride, ... of one word
  Unit lanes;      // how far each word of a unit moves the first set bit
  uint stepShift;  // how far a work-item's step to its next unit moves it
} Stripes;

static inline Stripes MakeStripes(uint stride) {
  Stripes stripes;
  stripes.stride = max(stride, 1u);
  stripes.repeat = 0;
  for (uint bit = 0; bit < 32u; bit += stripes.stride) stripes.repeat |= 1u << bit;
  stripes.lanes = (UNIT_LANES * 32u) % (Unit)stripes.stride;
  stripes.stepShift = (uint)(((ulong)SHARE_STEP * UNIT_WORDS * 32ul) % stripes.stride);
  return stripes;
}

// The residue of the set bits' indices, counted from the chunk's start.
static inline uint StripePhase(uint wordCount, uint stride, uint offset, uint backwards) {
  uint wanted = offset % stride;
  if (backwards == 0u) return wanted;
  uint last = (uint)(((ulong)wordCount * 32ul + stride - 1ul) % stride);
  return (last + stride - wanted) % stride;
}

// First set bit of a word, which may lie beyond the word's 32 bits.
static inline uint FirstStripeBit(const Stripes* stripes, uint phase, uint word) {
  uint passed = (uint)(((ulong)word * 32ul) % stripes->stride);
  return (phase + stripes->stride - passed) % stripes->stride;
}

static inline uint StripeWord(const Stripes* stripes, uint first) {
  return first < 32u ? stripes->repeat << first : 0u;
}

static inline Unit StripeUnit(const Stripes* stripes, uint first) {
  Unit wrapped = select((Unit)0u, (Unit)stripes->stride, (Unit)first < stripes->lanes);
  Unit firsts = (Unit)first - stripes->lanes + wrapped;
  return select((Unit)0u, (Unit)stripes->repeat << firsts, firsts < (Unit)32u);
}

static inline uint NextStepStripe(const Stripes* stripes, uint first) {
  return first >= stripes->stepShift ? first - stripes->stepShift
                                     : first + stripes->stride - stripes->stepShift;
}

kernel void StridingBits(global uint* chunk, uint wordCount, uint stride, uint offset,
                         uint iteration, uint backwards, global MismatchRecord* results) {
  local uint groupFinished;
  global Unit* units = (global Unit*)chunk;
  uint count = wordCount / UNIT_WORDS;
  Share share = GroupShareOf(0u, count);
  uint flip = Inversion(iteration);
  Stripes stripes = MakeStripes(stride);
  uint phase = StripePhase(wordCount, stripes.stride, offset, backwards);
  uint first = FirstStripeBit(&stripes, phase, share.first * UNIT_WORDS);

  global Unit* unit = units + share.first;
  for (uint i = 0; i < share.count; ++i) {
    STREAM_OUT(StripeUnit(&stripes, first) ^ flip, unit);
    first = NextStepStripe(&stripes, first);
    unit += SHARE_STEP;
  }
  if (get_global_id(0) == 0) {
    for (uint w = count * UNIT_WORDS; w < wordCount; ++w) {
      chunk[w] = StripeWord(&stripes, FirstStripeBit(&stripes, phase, w)) ^ flip;
    }
  }
  CountFinished(results, FINISHED_STRIDING_BITS, &groupFinished);
}

static inline void RescanStripeBlock(FirstBadUnit* bad, global MismatchRecord* results, uint wordCount, global const Unit* units, uint first,
                              const Stripes* stripes, uint stripe, uint flip, Unit differences) {
  FaultCounts counts = NoFaults(results, wordCount);
  Unit firstExpected = StripeUnit(stripes, stripe) ^ flip;
  for (uint step = 0; step < STEPS; ++step) {
    Unit expected = StripeUnit(stripes, stripe) ^ flip;
    Unit found = units[first + step * SHARE_STEP];
    TrackFirst(bad, first + step * SHARE_STEP, expected, found);
    CountUnit(&counts, first + step * SHARE_STEP, expected ^ found);
    stripe = NextStepStripe(stripes, stripe);
  }
  NoteBlockDifference(bad, &counts, first, firstExpected, differences);
  AddToTally(&counts);
}

kernel void StridingBitsCheck(global uint* chunk, uint wordCount, uint stride, uint offset,
                              uint iteration, uint backwards, global MismatchRecord* results) {
  local uint groupLowest;
  local uint groupFinished;
  global Unit* units = (global Unit*)chunk;
  uint count = wordCount / UNIT_WORDS;
  Share share = GroupShareOf(0u, count);
  uint flip = Inversion(iteration);
  Stripes stripes = MakeStripes(stride);
  uint phase = StripePhase(wordCount, stripes.stride, offset, backwards);
  uint halfway = Halfway(share.count);
  uint stripeLow = FirstStripeBit(&stripes, phase, share.first * UNIT_WORDS);
  uint stripeHigh = FirstStripeBit(&stripes, phase, (share.first + halfway * SHARE_STEP) * UNIT_WORDS);
  FirstBadUnit badLow = NoBadUnit();
  FirstBadUnit badHigh = NoBadUnit();

  for (uint i = 0; i < halfway; i += STEPS) {
    uint low = share.first + i * SHARE_STEP;
    uint high = low + halfway * SHARE_STEP;
    uint startLow = stripeLow;
    uint startHigh = stripeHigh;
    Unit differencesLow = (Unit)0u;
    Unit differencesHigh = (Unit)0u;
    for (uint step = 0; step < STEPS; ++step) {
      differencesLow |= units[low + step * SHARE_STEP] ^ StripeUnit(&stripes, stripeLow) ^ flip;
      differencesHigh |= units[high + step * SHARE_STEP] ^ StripeUnit(&stripes, stripeHigh) ^ flip;
      stripeLow = NextStepStripe(&stripes, stripeLow);
      stripeHigh = NextStepStripe(&stripes, stripeHigh);
    }
    if (any(differencesLow != 0u)) {
      RescanStripeBlock(&badLow, results, wordCount, units, low, &stripes, startLow, flip, differencesLow);
    }
    if (any(differencesHigh != 0u)) {
      RescanStripeBlock(&badHigh, results, wordCount, units, high, &stripes, startHigh, flip, differencesHigh);
    }
  }
  FaultCounts counts = NoFaults(results, wordCount);
  for (uint i = 2u * halfway; i < share.count; ++i) {
    uint u = share.first + i * SHARE_STEP;
    Unit expected = StripeUnit(&stripes, stripeHigh) ^ flip;
    Unit found = units[u];
    TrackFirst(&badHigh, u, expected, found);
    CountUnit(&counts, u, expected ^ found);
    stripeHigh = NextStepStripe(&stripes, stripeHigh);
  }
  FirstBadUnit bad = LowerOf(&badLow, &badHigh);
  Finding finding = NoFinding();
  NoteFirstUnit(&finding, &bad);
  if (get_global_id(0) == 0) {
    for (uint w = count * UNIT_WORDS; w < wordCount; ++w) {
      uint expected = StripeWord(&stripes, FirstStripeBit(&stripes, phase, w)) ^ flip;
      uint found = chunk[w];
      NoteFirst(&finding, w, expected, found);
      CountWord(&counts, w, expected ^ found);
    }
  }
  AddToTally(&counts);
  WriteGroupFinding(results, &finding, &groupLowest);
  CountFinished(results, FINISHED_STRIDING_BITS_CHECK, &groupFinished);
}

// ---------------------------------------------------------------------------
// Block copies. blockSize and both distances count 16-byte elements. The
// kernel lays out copies one after another from element 0 upwards: each
// copies blockSize elements over a distance drawn from the seed between the
// minimum and the maximum, as memmove does, so a block may overlap its own
// copy. A copy takes blockSize + distance elements, which it first fills
// with a pattern; a copy that does not fit into what is left of the chunk is
// shrunk (distance to at most half the rest, block to what remains), so any
// chunk length is tested, and what is left after the last copy just holds the
// pattern. The host rounds the distances to multiples of G, so a copy's
// distance divides evenly among the work-items that share it: each owns as
// many residues modulo the distance as the others (interleaved: every
// owners-th; in stretches: one run of them), and the source and the
// destination of every element it copies are its own. Arguments that cannot
// be carried out on any chunk (a zero block or distance, a minimum above the
// maximum, a distance that is not a multiple of G) leave the plain pattern;
// the check then expects it and sets parameterError.
//
// patternMode 0 fills random data; any other value fills sparse inversions:
// each word a single 1 bit, at a position drawn from the seed and patternMode.
// Odd iterations invert the pattern.

static inline uint4 CopyPattern(uint key, uint patternMode, uint element) {
  uint4 random = RandomElement(key, element);
  return patternMode == 0u ? random : (uint4)1u << random;
}

static inline uint CopyPatternWord(uint key, uint patternMode, uint word) {
  uint random = RandomWord(key, word);
  return patternMode == 0u ? random : 1u << random;
}

// The pattern of the unit whose unscrambled sequence values are `counter`.
static inline Unit CopyPatternUnit(uint patternMode, Unit counter) {
  Unit random = ScrambleUnit(counter);
  return patternMode == 0u ? random : (Unit)1u << random;
}

static inline uint CopyPatternKey(uint seed, uint patternMode) {
  return DataKey(seed ^ (patternMode * GOLDEN));
}

static inline bool CopyArgumentsValid(uint blockSize, uint minDistance, uint maxDistance) {
  return blockSize != 0u && minDistance != 0u && minDistance <= maxDistance &&
         minDistance % get_global_size(0) == 0u;
}

// Lays out the copy that starts at element start: returns its block length,
// 0 when the rest cannot hold a copy, and sets its distance.
static inline uint PlanCopy(uint start, uint count, uint blockSize, uint minDistance, uint maxDistance,
                     uint distanceKey, uint index, uint* distance) {
  uint size = get_global_size(0);
  uint rest = count - start;
  uint choices = (maxDistance - minDistance) / size + 1u;
  uint chosen = minDistance + size * mul_hi(Mix(distanceKey + index), choices);
  if (chosen < rest && blockSize <= rest - chosen) {
    *distance = chosen;
    return blockSize;
  }
  chosen = min(chosen, rest / 2u / size * size);
  *distance = chosen;
  return chosen == 0u ? 0u : min(blockSize, rest - chosen);
}

// A copy of up to SMALL_COPY elements (with its distance) goes whole to one
// group, the groups taking turns, so that one CPU thread or one GPU compute
// unit works on it while it sits in its cache; a larger one is spread over
// all work-items. Every work-item owns `owned` = distance / owners residues
// modulo the distance; source and destination of every element it copies
// are then its own.
#define SMALL_COPY 65536u

typedef struct {
  uint owner;   // this work-item's place among the copy's owners
  uint owners;  // how many work-items share the copy
} CopyOwners;

static inline CopyOwners OwnersOf(uint index, uint distance, uint block, bool* mine) {
  CopyOwners owners;
  bool small = distance + block <= SMALL_COPY;
  *mine = !small || index % get_num_groups(0) == get_group_id(0);
  owners.owner = small ? get_local_id(0) : get_global_id(0);
  owners.owners = small ? get_local_size(0) : get_global_size(0);
  return owners;
}

#if WORK_ITEM_STRETCHES
// Elements [from, to) with the pattern, 64 bytes at a time.
static inline void FillElements(global uint* chunk, uint from, uint to, uint key, uint patternMode, uint flip) {
  uint w = from * 4u;
  uint end = max(from, to) * 4u;
  Unit counter = WordCounter(key, w);
  for (; end - w >= UNIT_WORDS; w += UNIT_WORDS) {
    vstore16(CopyPatternUnit(patternMode, counter) ^ flip, 0, chunk + w);
    counter += (Unit)(UNIT_WORDS * GOLDEN);
  }
  for (; w < end; w += 4u) vstore4(CopyPattern(key, patternMode, w / 4u) ^ flip, 0, chunk + w);
}
#endif

// The residues a work-item owns in the row of `distance` elements from `row`,
// up to `end`: in stretches one run of `owned` elements, which it moves 64
// bytes at a time; interleaved every owners-th element.
static inline void FillOwned(global uint* chunk, CopyOwners owners, uint owned, uint row, uint end, uint key,
                      uint patternMode, uint flip) {
#if WORK_ITEM_STRETCHES
  uint from = row + owners.owner * owned;
  FillElements(chunk, from, min(from + owned, end), key, patternMode, flip);
#else
  global uint4* elements = (global uint4*)chunk;
  for (uint j = 0; j < owned; ++j) {
    uint e = row + j * owners.owners + owners.owner;
    if (e < end) elements[e] = CopyPattern(key, patternMode, e) ^ flip;
  }
#endif
}

// Copies the owned residues of the row from `row` that lie below
// `sourceEnd` one row up. A run is never longer than the distance, so its
// source and destination do not overlap.
static inline void CopyOwned(global uint* chunk, CopyOwners owners, uint owned, uint row, uint sourceEnd,
                      uint distance) {
#if WORK_ITEM_STRETCHES
  uint from = row + owners.owner * owned;
  uint w = from * 4u;
  uint end = max(from, min(from + owned, sourceEnd)) * 4u;
  uint shift = distance * 4u;
  for (; end - w >= UNIT_WORDS; w += UNIT_WORDS) vstore16(vload16(0, chunk + w), 0, chunk + w + shift);
  for (; w < end; w += 4u) vstore4(vload4(0, chunk + w), 0, chunk + w + shift);
#else
  global uint4* elements = (global uint4*)chunk;
  for (uint j = 0; j < owned; ++j) {
    uint e = row + j * owners.owners + owners.owner;
    if (e < sourceEnd) elements[e + distance] = elements[e];
  }
#endif
}

kernel void CopyBlocks(global uint* chunk, uint wordCount, uint blockSize, uint minDistance,
                       uint maxDistance, uint seed, uint patternMode, uint iteration,
                       global MismatchRecord* results) {
  local uint groupFinished;
  uint count = wordCount / 4u;
  uint key = CopyPatternKey(seed, patternMode);
  uint flip = Inversion(iteration);

  uint start = 0;
  if (CopyArgumentsValid(blockSize, minDistance, maxDistance)) {
    uint distanceKey = DataKey(seed + GOLDEN);
    for (uint index = 0; start < count; ++index) {
      uint distance;
      uint block = PlanCopy(start, count, blockSize, minDistance, maxDistance, distanceKey, index, &distance);
      if (block == 0u) break;
      uint end = start + distance + block;
      bool mine;
      CopyOwners owners = OwnersOf(index, distance, block, &mine);
      if (!mine) {
        start = end;
        continue;
      }
      uint owned = distance / owners.owners;
      // Seen as rows of `distance` elements from `start`, a copy moves each
      // element one row up, within its residue.
      for (uint row = start; row < end; row += distance) {
        FillOwned(chunk, owners, owned, row, end, key, patternMode, flip);
      }
      // Highest rows first, so that every source element is read before a
      // copy lands on it.
      for (uint row = start + (block - 1u) / distance * distance;; row -= distance) {
        CopyOwned(chunk, owners, owned, row, start + block, distance);
        if (row == start) break;
      }
      start = end;
    }
  }

  Share share = GroupShareOf(start, count);
#if WORK_ITEM_STRETCHES
  FillElements(chunk, share.first, share.first + share.count, key, patternMode, flip);
#else
  global uint4* elements = (global uint4*)chunk;
  for (uint i = 0; i < share.count; ++i) {
    uint e = share.first + i * SHARE_STEP;
    elements[e] = CopyPattern(key, patternMode, e) ^ flip;
  }
#endif
  if (get_global_id(0) == 0) {
    for (uint w = count * 4u; w < wordCount; ++w) chunk[w] = CopyPatternWord(key, patternMode, w) ^ flip;
  }
  CountFinished(results, FINISHED_COPY_BLOCKS, &groupFinished);
}

// Where a check stands in the layout of copies: the copy that starts at
// element `start`, with its distance and block; a block of 0 means that no
// copy is left and the rest of the chunk holds the plain pattern.
typedef struct {
  uint start;
  uint distance;
  uint block;
  uint index;
} CopyCursor;

// How far below element e lies the element whose pattern e must hold. A
// check walks its elements upwards, so the cursor only ever moves on.
static inline uint CopiedFrom(CopyCursor* cursor, uint e, uint count, uint blockSize, uint minDistance,
                       uint maxDistance, uint distanceKey) {
  while (cursor->block != 0u && e >= cursor->start + cursor->distance + cursor->block) {
    cursor->start += cursor->distance + cursor->block;
    cursor->index += 1u;
    cursor->block = PlanCopy(cursor->start, count, blockSize, minDistance, maxDistance, distanceKey,
                             cursor->index, &cursor->distance);
  }
  return cursor->block != 0u && e >= cursor->start + cursor->distance ? cursor->distance : 0u;
}

// The end of the stretch around element e (which the cursor has reached)
// that holds either plain pattern or the same copy: its elements share e's
// distance to their source.
static inline uint CopyPartEnd(const CopyCursor* cursor, uint e) {
  if (cursor->block == 0u) return UINT_MAX;
  uint copyStart = cursor->start + cursor->distance;
  return e < copyStart ? copyStart : copyStart + cursor->block;
}

// What a copy check compares against.
typedef struct {
  uint count;  // whole elements in the chunk
  uint blockSize;
  uint minDistance;
  uint maxDistance;
  uint distanceKey;
  uint key;
  uint patternMode;
  uint flip;
} CopyCheck;

static inline uint CopyShift(CopyCursor* cursor, const CopyCheck* check, uint element) {
  return CopiedFrom(cursor, element, check->count, check->blockSize, check->minDistance, check->maxDistance,
                    check->distanceKey);
}

// What a unit must hold: each of its elements the pattern of the element
// its copy came from, or its own.
static inline Unit ExpectedCopyUnit(CopyCursor* cursor, const CopyCheck* check, uint unit) {
  uint first = unit * (UNIT_WORDS / 4u);
  uint shift = CopyShift(cursor, check, first);
  if (first + (UNIT_WORDS / 4u - 1u) < CopyPartEnd(cursor, first)) {
    return CopyPatternUnit(check->patternMode, WordCounter(check->key, (first - shift) * 4u)) ^ check->flip;
  }
  uint words[UNIT_WORDS];
  for (uint k = 0; k < UNIT_WORDS / 4u; ++k) {
    uint e = first + k;
    vstore4(CopyPattern(check->key, check->patternMode, e - CopyShift(cursor, check, e)), k, words);
  }
  return LOAD_UNIT_LANES(0, words) ^ check->flip;
}

// Checks `steps` units from `first` on one by one and counts their bad
// words.
static inline void CheckCopyUnits(FirstBadUnit* bad, FaultCounts* counts, CopyCursor* cursor, const CopyCheck* check,
                           global const Unit* units, uint first, uint steps) {
  for (uint step = 0; step < steps; ++step) {
    uint u = first + step * SHARE_STEP;
    Unit expected = ExpectedCopyUnit(cursor, check, u);
    Unit found = units[u];
    TrackFirst(bad, u, expected, found);
    CountUnit(counts, u, expected ^ found);
  }
}

// A block that straddles an edge of the layout, on its own.
static inline void CheckCopyBlockUnits(FirstBadUnit* bad, global MismatchRecord* results, uint wordCount, CopyCursor* cursor,
                                const CopyCheck* check, global const Unit* units, uint first) {
  FaultCounts counts = NoFaults(results, wordCount);
  CheckCopyUnits(bad, &counts, cursor, check, units, first, STEPS);
  AddToTally(&counts);
}

// The pattern's sequence values for the block of units from `first`, and
// whether the whole block lies within one part of the layout (then all its
// elements come from the same distance below).
static inline bool WholeCopyBlock(CopyCursor* cursor, const CopyCheck* check, uint first, Unit* counter) {
  uint firstElement = first * (UNIT_WORDS / 4u);
  uint lastElement = (first + (STEPS - 1u) * SHARE_STEP + 1u) * (UNIT_WORDS / 4u) - 1u;
  uint shift = CopyShift(cursor, check, firstElement);
  *counter = WordCounter(check->key, (firstElement - shift) * 4u);
  return lastElement < CopyPartEnd(cursor, firstElement);
}

static inline void RescanCopyBlock(FirstBadUnit* bad, global MismatchRecord* results, uint wordCount, global const Unit* units,
                            const CopyCheck* check, uint first, Unit counter, Unit advance, Unit differences) {
  FaultCounts counts = NoFaults(results, wordCount);
  Unit firstExpected = CopyPatternUnit(check->patternMode, counter) ^ check->flip;
  for (uint step = 0; step < STEPS; ++step) {
    Unit expected = CopyPatternUnit(check->patternMode, counter) ^ check->flip;
    Unit found = units[first + step * SHARE_STEP];
    TrackFirst(bad, first + step * SHARE_STEP, expected, found);
    CountUnit(&counts, first + step * SHARE_STEP, expected ^ found);
    counter += advance;
  }
  NoteBlockDifference(bad, &counts, first, firstExpected, differences);
  AddToTally(&counts);
}

// Checks a block that lies within one part of the layout on its own.
static inline void CheckWholeCopyBlock(FirstBadUnit* bad, global MismatchRecord* results, uint wordCount, global const Unit* units,
                                const CopyCheck* check, uint first, Unit counter, Unit advance) {
  Unit start = counter;
  Unit differences = (Unit)0u;
  for (uint step = 0; step < STEPS; ++step) {
    differences |= units[first + step * SHARE_STEP] ^ CopyPatternUnit(check->patternMode, counter) ^ check->flip;
    counter += advance;
  }
  if (any(differences != 0u)) RescanCopyBlock(bad, results, wordCount, units, check, first, start, advance, differences);
}

kernel void CopyBlocksCheck(global uint* chunk, uint wordCount, uint blockSize, uint minDistance,
                            uint maxDistance, uint seed, uint patternMode, uint iteration,
                            global MismatchRecord* results) {
  local uint groupLowest;
  local uint groupFinished;
  global Unit* units = (global Unit*)chunk;
  CopyCheck check;
  check.count = wordCount / 4u;
  check.blockSize = blockSize;
  check.minDistance = minDistance;
  check.maxDistance = maxDistance;
  check.distanceKey = DataKey(seed + GOLDEN);
  check.key = CopyPatternKey(seed, patternMode);
  check.patternMode = patternMode;
  check.flip = Inversion(iteration);
  uint unitCount = wordCount / UNIT_WORDS;
  Share share = GroupShareOf(0u, unitCount);
  bool valid = CopyArgumentsValid(blockSize, minDistance, maxDistance);
  CopyCursor cursorLow = {0u, 0u, 0u, 0u};
  if (valid && check.count != 0u) {
    cursorLow.block = PlanCopy(0u, check.count, blockSize, minDistance, maxDistance, check.distanceKey, 0u,
                               &cursorLow.distance);
  }
  // Both cursors walk the layout from the chunk's start to the share; the
  // second half's goes on from where the first half's stands.
  CopyShift(&cursorLow, &check, share.first * (UNIT_WORDS / 4u));
  CopyCursor cursorHigh = cursorLow;
  uint halfway = Halfway(share.count);
  Unit advance = (Unit)(SHARE_STEP * UNIT_WORDS * GOLDEN);
  FirstBadUnit badLow = NoBadUnit();
  FirstBadUnit badHigh = NoBadUnit();

  for (uint i = 0; i < halfway; i += STEPS) {
    uint low = share.first + i * SHARE_STEP;
    uint high = low + halfway * SHARE_STEP;
    Unit counterLow;
    Unit counterHigh;
    bool wholeLow = WholeCopyBlock(&cursorLow, &check, low, &counterLow);
    bool wholeHigh = WholeCopyBlock(&cursorHigh, &check, high, &counterHigh);
    if (wholeLow && wholeHigh) {
      Unit startLow = counterLow;
      Unit startHigh = counterHigh;
      Unit differencesLow = (Unit)0u;
      Unit differencesHigh = (Unit)0u;
      for (uint step = 0; step < STEPS; ++step) {
        differencesLow |= units[low + step * SHARE_STEP] ^ CopyPatternUnit(patternMode, counterLow) ^ check.flip;
        differencesHigh |= units[high + step * SHARE_STEP] ^ CopyPatternUnit(patternMode, counterHigh) ^ check.flip;
        counterLow += advance;
        counterHigh += advance;
      }
      if (any(differencesLow != 0u)) {
        RescanCopyBlock(&badLow, results, wordCount, units, &check, low, startLow, advance, differencesLow);
      }
      if (any(differencesHigh != 0u)) {
        RescanCopyBlock(&badHigh, results, wordCount, units, &check, high, startHigh, advance, differencesHigh);
      }
    } else {
      if (wholeLow) {
        CheckWholeCopyBlock(&badLow, results, wordCount, units, &check, low, counterLow, advance);
      } else {
        CheckCopyBlockUnits(&badLow, results, wordCount, &cursorLow, &check, units, low);
      }
      if (wholeHigh) {
        CheckWholeCopyBlock(&badHigh, results, wordCount, units, &check, high, counterHigh, advance);
      } else {
        CheckCopyBlockUnits(&badHigh, results, wordCount, &cursorHigh, &check, units, high);
      }
    }
  }
  FaultCounts counts = NoFaults(results, wordCount);
  CheckCopyUnits(&badHigh, &counts, &cursorHigh, &check, units, share.first + 2u * halfway * SHARE_STEP,
                 share.count - 2u * halfway);
  FirstBadUnit bad = LowerOf(&badLow, &badHigh);
  Finding finding = NoFinding();
  NoteFirstUnit(&finding, &bad);
  if (get_global_id(0) == 0) {
    // The words after the last whole unit: whole elements among them may
    // belong to a copy, the last 0 to 3 words never do.
    for (uint w = unitCount * UNIT_WORDS; w < wordCount; ++w) {
      uint e = w / 4u;
      uint shift = e < check.count ? CopyShift(&cursorHigh, &check, e) : 0u;
      uint expected = CopyPatternWord(check.key, patternMode, w - 4u * shift) ^ check.flip;
      uint found = chunk[w];
      NoteFirst(&finding, w, expected, found);
      CountWord(&counts, w, expected ^ found);
    }
  }
  // Whichever work-item of group 0 writes its record carries the verdict.
  finding.record.parameterError = get_group_id(0) == 0u && !valid ? 1 : 0;
  AddToTally(&counts);
  WriteGroupFinding(results, &finding, &groupLowest);
  CountFinished(results, FINISHED_COPY_BLOCKS_CHECK, &groupFinished);
}

// ---------------------------------------------------------------------------
// Random access. Each work-item owns a contiguous share of the chunk's words
// and makes its share of accessCount accesses at random places in it, so no
// two work-items ever touch the same word. Only the first min(global size,
// wordCount) work-items take part, so that each of them owns a word and no
// access is lost on a chunk with fewer words than work-items; each draws its
// places from its own stream. The accesses go in batches: read every word of
// the batch, which must hold what RandomFill wrote; write the complements;
// read those back; write the filled values again. A word drawn twice in one
// batch thus still meets the value each phase expects, the outcome depends
// neither on timing, nor on how often a word is hit, nor on how many
// work-items share the accesses, and the chunk ends exactly as filled, so
// that the final read knows the value of every word and, as the next
// iteration fills the complement, every bit of memory holds both values for
// a check. The batch's reads are independent of one another, so each
// work-item keeps ACCESS_BATCH of them in flight. Every read that differs is
// counted; a work-item reads one word at a time anyway, so it adds its counts
// to the tally once, at its end, and only when it met a difference. Its reads
// come in no order, so that a run of one region would end at nearly every
// bad read: the group counts its bad reads per region in local memory
// instead and adds the non-zero counts to the tally at its end, at most
// FAULT_REGIONS atomics per group. Each group writes the lowest address its
// work-items found into its record.

static inline void ClearGroupRegions(local uint* regions) {
  for (uint region = get_local_id(0); region < FAULT_REGIONS; region += get_local_size(0)) regions[region] = 0u;
  barrier(CLK_LOCAL_MEM_FENCE);
}

static inline void CountRead(FaultCounts* counts, local uint* regions, uint word, uint difference) {
  if (difference == 0u) return;
  atomic_inc(&regions[word / counts->regionWords]);
  CountBits(counts, word, difference);
}

static inline void AddGroupRegions(global FaultTally* tally, local uint* regions) {
  barrier(CLK_LOCAL_MEM_FENCE);
  for (uint region = get_local_id(0); region < FAULT_REGIONS; region += get_local_size(0)) {
    if (regions[region] != 0u) atomic_add(&tally->regionBadWords[region], regions[region]);
  }
}

kernel void RandomAccessAndCheck(global uint* chunk, uint wordCount, uint accessCount, uint seed,
                                 uint iteration, global MismatchRecord* results) {
  local uint groupLowest;
  local uint groupFinished;
  local uint groupRegions[FAULT_REGIONS];
  uint id = get_global_id(0);
  uint owners = min((uint)get_global_size(0), wordCount);
  bool owner = id < owners;
  uint from = owner ? (uint)((ulong)wordCount * id / owners) : 0u;
  uint length = owner ? (uint)((ulong)wordCount * (id + 1u) / owners) - from : 0u;
  uint accesses = owner ? accessCount / owners + (id < accessCount % owners) : 0u;
  uint key = DataKey(seed);
  uint flip = Inversion(iteration);
  uint walk = Mix(seed ^ Mix(iteration * GOLDEN + id));
  Finding finding = NoFinding();
  FaultCounts counts = NoFaults(results, wordCount);
  ClearGroupRegions(groupRegions);

  for (uint done = 0; done < accesses; done += ACCESS_BATCH) {
    uint words[ACCESS_BATCH];
    uint values[ACCESS_BATCH];  // what a word held when read, then what it must hold again
    uint batch = min((uint)ACCESS_BATCH, accesses - done);
    for (uint i = 0; i < batch; ++i) {
      words[i] = from + mul_hi(Mix(walk + done + i), length);
      values[i] = chunk[words[i]];
    }
    for (uint i = 0; i < batch; ++i) {
      uint expected = RandomWord(key, words[i]) ^ flip;
      NoteLowest(&finding, words[i], expected, values[i]);
      CountRead(&counts, groupRegions, words[i], expected ^ values[i]);
      values[i] = expected;
      chunk[words[i]] = ~expected;
    }
    for (uint i = 0; i < batch; ++i) {
      uint found = chunk[words[i]];
      NoteLowest(&finding, words[i], ~values[i], found);
      CountRead(&counts, groupRegions, words[i], ~values[i] ^ found);
    }
    for (uint i = 0; i < batch; ++i) chunk[words[i]] = values[i];
  }
  AddToTally(&counts);
  AddGroupRegions(counts.tally, groupRegions);
  WriteGroupFinding(results, &finding, &groupLowest);
  CountFinished(results, FINISHED_RANDOM_ACCESS_AND_CHECK, &groupFinished);
}

// ---------------------------------------------------------------------------
// Moving inversions. A pass gives word w of the chunk the pattern word
// P(w) = rotl(pattern, walking * w + shift): with walking 0 and shift 0 every
// word holds the solid pattern; with pattern 1 and walking 1 successive words
// hold successive bit positions (a walking one), and the shift moves them on.
// After the fill come three sweeps, each a check: the ascending sweep expects
// P and writes ~P, the descending one expects ~P and writes P, the last only
// expects P. A sweep writes the complement of what it expects, never of what
// it read, so that a fault it meets is not carried on into the next sweep.
// Each work-item visits its units in the sweep's order (in stretches through
// its stretch, interleaved through its steps), a batch of SWEEP_BATCH units
// at a time: it reads the batch, whose reads do not wait for one another,
// compares it in one sweep of OR-ed differences, free of branches, and then
// writes it. The values read stay at hand, so only a batch that differs is
// gone through unit by unit, to note its lowest bad unit and count its bad
// words, and a work-item adds its counts to the tally once, at its end. A descending
// work-item meets its lowest mismatch last, so a sweep keeps the lowest bad
// unit rather than the first.

#define SWEEP_UP 0u
#define SWEEP_DOWN 1u
#define SWEEP_CHECK 2u
// A GPU work-item keeps a batch in registers; a CPU thread, which streams
// through one work-item's stretch at a time, gets more reads in flight from
// a larger one.
#if WORK_ITEM_STRETCHES
#define SWEEP_BATCH 32u
#else
#define SWEEP_BATCH 8u
#endif

static inline uint InversionWord(uint pattern, uint walking, uint shift, uint word) {
  return rotate(pattern, walking * word + shift);
}

// The pattern words of the chunk's first unit; every unit's are these
// rotated on by walking * its first word.
static inline Unit InversionLanes(uint pattern, uint walking, uint shift) {
  return rotate((Unit)pattern, (Unit)shift + (Unit)walking * UNIT_LANES);
}

// All lanes by one amount: shifts by a count shared by the lanes, which a
// processor's vector unit has and its per-lane rotate may not. OpenCL takes
// shift counts modulo 32, so a zero amount ORs the value with itself.
static inline Unit InversionUnit(Unit lanes, uint walking, uint unit) {
  uint amount = walking * unit * UNIT_WORDS;
  return (lanes << amount) | (lanes >> (32u - amount));
}

kernel void MovingInversionsFill(global uint* chunk, uint wordCount, uint pattern, uint walking, uint shift,
                                 global MismatchRecord* results) {
  local uint groupFinished;
  global Unit* units = (global Unit*)chunk;
  uint count = wordCount / UNIT_WORDS;
  Share share = GroupShareOf(0u, count);
  Unit lanes = InversionLanes(pattern, walking, shift);

  for (uint i = 0; i < share.count; ++i) {
    uint u = share.first + i * SHARE_STEP;
    STREAM_OUT(InversionUnit(lanes, walking, u), units + u);
  }
  if (get_global_id(0) == 0) {
    for (uint w = count * UNIT_WORDS; w < wordCount; ++w) chunk[w] = InversionWord(pattern, walking, shift, w);
  }
  CountFinished(results, FINISHED_MOVING_INVERSIONS_FILL, &groupFinished);
}

// What one sweep expects and writes.
typedef struct {
  Unit lanes;
  uint walking;
  uint flip;    // expected = P ^ flip
  bool writes;  // ~expected
} Sweep;

static inline void NoteLowestUnit(FirstBadUnit* bad, FaultCounts* counts, uint unit, Unit expected, Unit found) {
  if (!any(found != expected)) return;
  if (!bad->seen || unit < bad->unit) {
    bad->unit = unit;
    bad->expected = expected;
    bad->found = found;
    bad->seen = true;
  }
  CountUnit(counts, unit, expected ^ found);
}

static inline Unit SweepExpected(const Sweep* sweep, uint unit) {
  return InversionUnit(sweep->lanes, sweep->walking, unit) ^ sweep->flip;
}

static inline void SweepUnit(FirstBadUnit* bad, FaultCounts* counts, global Unit* units, const Sweep* sweep,
                             uint unit, Unit found) {
  Unit expected = SweepExpected(sweep, unit);
  NoteLowestUnit(bad, counts, unit, expected, found);
  if (sweep->writes) units[unit] = ~expected;
}

// The unit of the share that a work-item visits `visit`-th.
static inline uint VisitedUnit(const Share* share, uint visit, bool descending) {
  uint step = descending ? share->count - 1u - visit : visit;
  return share->first + step * SHARE_STEP;
}

kernel void MovingInversionsCheck(global uint* chunk, uint wordCount, uint pattern, uint walking, uint shift,
                                  uint sweepKind, global MismatchRecord* results) {
  local uint groupLowest;
  local uint groupFinished;
  global Unit* units = (global Unit*)chunk;
  uint count = wordCount / UNIT_WORDS;
  Share share = GroupShareOf(0u, count);
  bool descending = sweepKind == SWEEP_DOWN;
  Sweep sweep = {InversionLanes(pattern, walking, shift), walking, descending ? 0xFFFFFFFFu : 0u,
                 sweepKind != SWEEP_CHECK};
  // Work-item 0 also takes the words after the last whole unit, which lie
  // above all units: last when ascending, first when descending.
  bool tail = get_global_id(0) == 0;
  FirstBadUnit bad = NoBadUnit();
  FaultCounts counts = NoFaults(results, wordCount);
  Finding finding = NoFinding();

  if (tail && descending) {
    for (uint w = wordCount; w > count * UNIT_WORDS; --w) {
      uint expected = ~InversionWord(pattern, walking, shift, w - 1u);
      uint found = chunk[w - 1u];
      NoteLowest(&finding, w - 1u, expected, found);
      CountWord(&counts, w - 1u, expected ^ found);
      chunk[w - 1u] = ~expected;
    }
  }
  uint batched = share.count / SWEEP_BATCH * SWEEP_BATCH;
  for (uint visit = 0; visit < batched; visit += SWEEP_BATCH) {
    Unit found[SWEEP_BATCH];
    for (uint k = 0; k < SWEEP_BATCH; ++k) found[k] = units[VisitedUnit(&share, visit + k, descending)];
    Unit differences = (Unit)0u;
    for (uint k = 0; k < SWEEP_BATCH; ++k) {
      differences |= found[k] ^ SweepExpected(&sweep, VisitedUnit(&share, visit + k, descending));
    }
    if (any(differences != 0u)) {
      for (uint k = 0; k < SWEEP_BATCH; ++k) {
        uint u = VisitedUnit(&share, visit + k, descending);
        NoteLowestUnit(&bad, &counts, u, SweepExpected(&sweep, u), found[k]);
      }
    }
    if (sweep.writes) {
      for (uint k = 0; k < SWEEP_BATCH; ++k) {
        uint u = VisitedUnit(&share, visit + k, descending);
        units[u] = ~SweepExpected(&sweep, u);
      }
    }
  }
  for (uint visit = batched; visit < share.count; ++visit) {
    uint u = VisitedUnit(&share, visit, descending);
    SweepUnit(&bad, &counts, units, &sweep, u, units[u]);
  }
  if (tail && !descending) {
    for (uint w = count * UNIT_WORDS; w < wordCount; ++w) {
      uint expected = InversionWord(pattern, walking, shift, w);
      uint found = chunk[w];
      NoteLowest(&finding, w, expected, found);
      CountWord(&counts, w, expected ^ found);
      if (sweep.writes) chunk[w] = ~expected;
    }
  }
  // The units lie below the tail, so their lowest mismatch comes first.
  Finding inUnits = NoFinding();
  NoteFirstUnit(&inUnits, &bad);
  if (inUnits.seen) finding = inUnits;
  AddToTally(&counts);
  WriteGroupFinding(results, &finding, &groupLowest);
  CountFinished(results, FINISHED_MOVING_INVERSIONS_CHECK, &groupFinished);
}

// ---------------------------------------------------------------------------
// Modulo-20. A pass with offset o (0 to 19) gives every word w with
// w % 20 == o the pattern word p, drawn from the seed, and every other word
// ~p; odd iterations swap the two. The fill writes each block of STEPS
// units whole, and then the words without p once more, so that the words
// that hold p see their neighbours written again after them; the second
// writes go word by word, and leave out the unit's p word, if it has one,
// with straight code rather than a loop. The check compares every word, as
// the other checks do.

static inline uint ModuloPattern(uint seed, uint iteration) {
  return Mix(seed ^ 0x5EED2020u) ^ Inversion(iteration);
}

// The lane of the unit from `word` on that holds p: below UNIT_WORDS only
// when the unit holds one.
static inline uint ModuloLane(uint offset, uint word) {
  return (offset % 20u + 20u - word % 20u) % 20u;
}

static inline Unit ModuloUnit(uint p, uint lane) {
  return select((Unit)~p, (Unit)p, UNIT_LANES == (Unit)lane);
}

static inline uint ModuloWord(uint p, uint offset, uint word) {
  return word % 20u == offset % 20u ? p : ~p;
}

#define REWRITE_OTHER(k) \
  if (lane != (k)) words[k] = other;
#define REWRITE_OTHERS_4(k) REWRITE_OTHER(k) REWRITE_OTHER(k + 1u) REWRITE_OTHER(k + 2u) REWRITE_OTHER(k + 3u)

// Writes ~p again into every word of the unit but the one at `lane`.
static inline void RewriteOthers(global uint* words, uint lane, uint other) {
  REWRITE_OTHERS_4(0u)
#if WORK_ITEM_STRETCHES
  REWRITE_OTHERS_4(4u)
  REWRITE_OTHERS_4(8u)
  REWRITE_OTHERS_4(12u)
#endif
}

kernel void ModuloTwentyFill(global uint* chunk, uint wordCount, uint seed, uint offset, uint iteration,
                             global MismatchRecord* results) {
  local uint groupFinished;
  global Unit* units = (global Unit*)chunk;
  uint count = wordCount / UNIT_WORDS;
  Share share = GroupShareOf(0u, count);
  uint p = ModuloPattern(seed, iteration);

  for (uint i = 0; i < share.count; i += STEPS) {
    uint steps = min((uint)STEPS, share.count - i);
    for (uint step = 0; step < steps; ++step) {
      uint u = share.first + (i + step) * SHARE_STEP;
      units[u] = ModuloUnit(p, ModuloLane(offset, u * UNIT_WORDS));
    }
    for (uint step = 0; step < steps; ++step) {
      uint u = share.first + (i + step) * SHARE_STEP;
      RewriteOthers(chunk + u * UNIT_WORDS, ModuloLane(offset, u * UNIT_WORDS), ~p);
    }
  }
  if (get_global_id(0) == 0) {
    for (uint w = count * UNIT_WORDS; w < wordCount; ++w) chunk[w] = ModuloWord(p, offset, w);
    for (uint w = count * UNIT_WORDS; w < wordCount; ++w) {
      if (w % 20u != offset % 20u) chunk[w] = ~p;
    }
  }
  CountFinished(results, FINISHED_MODULO_TWENTY_FILL, &groupFinished);
}

static inline void RescanModuloBlock(FirstBadUnit* bad, global MismatchRecord* results, uint wordCount, global const Unit* units,
                                     uint first, uint p, uint offset, Unit differences) {
  FaultCounts counts = NoFaults(results, wordCount);
  for (uint step = 0; step < STEPS; ++step) {
    uint u = first + step * SHARE_STEP;
    Unit expected = ModuloUnit(p, ModuloLane(offset, u * UNIT_WORDS));
    Unit found = units[u];
    TrackFirst(bad, u, expected, found);
    CountUnit(&counts, u, expected ^ found);
  }
  NoteBlockDifference(bad, &counts, first, ModuloUnit(p, ModuloLane(offset, first * UNIT_WORDS)), differences);
  AddToTally(&counts);
}

kernel void ModuloTwentyCheck(global uint* chunk, uint wordCount, uint seed, uint offset, uint iteration,
                              global MismatchRecord* results) {
  local uint groupLowest;
  local uint groupFinished;
  global Unit* units = (global Unit*)chunk;
  uint count = wordCount / UNIT_WORDS;
  Share share = GroupShareOf(0u, count);
  uint p = ModuloPattern(seed, iteration);
  uint halfway = Halfway(share.count);
  FirstBadUnit badLow = NoBadUnit();
  FirstBadUnit badHigh = NoBadUnit();

  for (uint i = 0; i < halfway; i += STEPS) {
    uint low = share.first + i * SHARE_STEP;
    uint high = low + halfway * SHARE_STEP;
    Unit differencesLow = (Unit)0u;
    Unit differencesHigh = (Unit)0u;
    for (uint step = 0; step < STEPS; ++step) {
      uint l = low + step * SHARE_STEP;
      uint h = high + step * SHARE_STEP;
      differencesLow |= units[l] ^ ModuloUnit(p, ModuloLane(offset, l * UNIT_WORDS));
      differencesHigh |= units[h] ^ ModuloUnit(p, ModuloLane(offset, h * UNIT_WORDS));
    }
    if (any(differencesLow != 0u)) RescanModuloBlock(&badLow, results, wordCount, units, low, p, offset, differencesLow);
    if (any(differencesHigh != 0u)) RescanModuloBlock(&badHigh, results, wordCount, units, high, p, offset, differencesHigh);
  }
  FaultCounts counts = NoFaults(results, wordCount);
  for (uint i = 2u * halfway; i < share.count; ++i) {
    uint u = share.first + i * SHARE_STEP;
    Unit expected = ModuloUnit(p, ModuloLane(offset, u * UNIT_WORDS));
    Unit found = units[u];
    TrackFirst(&badHigh, u, expected, found);
    CountUnit(&counts, u, expected ^ found);
  }
  FirstBadUnit bad = LowerOf(&badLow, &badHigh);
  Finding finding = NoFinding();
  NoteFirstUnit(&finding, &bad);
  if (get_global_id(0) == 0) {
    for (uint w = count * UNIT_WORDS; w < wordCount; ++w) {
      uint expected = ModuloWord(p, offset, w);
      uint found = chunk[w];
      NoteFirst(&finding, w, expected, found);
      CountWord(&counts, w, expected ^ found);
    }
  }
  AddToTally(&counts);
  WriteGroupFinding(results, &finding, &groupLowest);
  CountFinished(results, FINISHED_MODULO_TWENTY_CHECK, &groupFinished);
}

// ---------------------------------------------------------------------------
// Reach. Before the tests, the host makes sure that the kernels reach the
// last word of every chunk: a driver may end a kernel's loops early without a
// word (llvmpipe, under Mesa's rusticl, stops every work-item after 65535 loop
// iterations in all), and the checks would take the words never written for
// a memory fault. The work-items take `steps` loop steps between them, every
// global-size-th step from their own, as an interleaved fill walks a chunk's
// elements. The host asks for more steps per work-item than any test kernel
// takes on the chunk: three per 16-byte element of the chunk (a block copy's
// fill and copy take up to about two and a half per element and work-item),
// or more where the chunk's share of the random accesses needs more. The one
// that takes the last step writes `marker` into the chunk's last word
// (wordCount - 1). The write sits inside the loop, at that step: a test after
// the loop that the walk got to its end is one a compiler proves true and
// drops. The chunk comes last, so that whatever follows the tests' launches
// by their first argument (the fault-injection shim) does not count this one.
kernel void MarkReach(uint wordCount, uint steps, uint marker, global uint* chunk) {
  uint last = steps - 1u;
  for (uint step = get_global_id(0); step < steps; step += get_global_size(0)) {
    if (step == last) chunk[wordCount - 1u] = marker;
  }
}

// ---------------------------------------------------------------------------
// Own address, and stress.

// Own address: every 64-bit word holds its own offset in all the tested
// memory, the chunk's base (the bytes of the chunks claimed before it, which
// the host passes as two 32-bit halves) plus its byte offset in the chunk;
// odd iterations write the complements. So every place of the tested memory
// holds a value no other place holds, and two places that are one (an
// address line stuck or shorted, within a chunk or across chunks) show as
// the place that holds the other's offset. Word w (32-bit) holds the low half
// of its pair's offset when w is even, the high half when it is odd; a chunk
// that ends inside a pair holds the low half only.

static inline ulong OwnAddressBase(uint baseLow, uint baseHigh) {
  return upsample(baseHigh, baseLow);
}

static inline uint OwnAddressWord(ulong base, uint word) {
  ulong offset = base + (ulong)(word & ~1u) * 4ul;
  return (word & 1u) ? (uint)(offset >> 32) : (uint)offset;
}

// The unit of words from the one at byte `offset` of the tested memory on (a
// unit starts on a pair): even lanes the low halves of their pairs' offsets,
// odd lanes the high halves, with the carry of the low half's addition.
static inline Unit OwnAddressUnit(ulong offset) {
  Unit start = (Unit)(uint)offset;
  Unit low = start + (UNIT_LANES & (Unit)~1u) * 4u;
  Unit high = (Unit)(uint)(offset >> 32) + select((Unit)0u, (Unit)1u, low < start);
  return select(low, high, UNIT_LANES << 31);
}

// How far a work-item's step to its next unit moves the offset.
#define OWN_ADDRESS_ADVANCE ((ulong)SHARE_STEP * UNIT_WORDS * 4ul)

kernel void OwnAddressFill(global uint* chunk, uint wordCount, uint baseLow, uint baseHigh, uint iteration,
                           global MismatchRecord* results) {
  local uint groupFinished;
  global Unit* units = (global Unit*)chunk;
  uint count = wordCount / UNIT_WORDS;
  Share share = GroupShareOf(0u, count);
  ulong base = OwnAddressBase(baseLow, baseHigh);
  uint flip = Inversion(iteration);
  ulong offset = base + (ulong)share.first * UNIT_WORDS * 4ul;

  global Unit* unit = units + share.first;
  for (uint i = 0; i < share.count; ++i) {
    STREAM_OUT(OwnAddressUnit(offset) ^ flip, unit);
    offset += OWN_ADDRESS_ADVANCE;
    unit += SHARE_STEP;
  }
  if (get_global_id(0) == 0) {
    for (uint w = count * UNIT_WORDS; w < wordCount; ++w) chunk[w] = OwnAddressWord(base, w) ^ flip;
  }
  CountFinished(results, FINISHED_OWN_ADDRESS_FILL, &groupFinished);
}

static inline void RescanOwnAddressBlock(FirstBadUnit* bad, global MismatchRecord* results, uint wordCount, global const Unit* units,
                                         uint first, ulong offset, uint flip, Unit differences) {
  FaultCounts counts = NoFaults(results, wordCount);
  Unit firstExpected = OwnAddressUnit(offset) ^ flip;
  for (uint step = 0; step < STEPS; ++step) {
    Unit expected = OwnAddressUnit(offset) ^ flip;
    Unit found = units[first + step * SHARE_STEP];
    TrackFirst(bad, first + step * SHARE_STEP, expected, found);
    CountUnit(&counts, first + step * SHARE_STEP, expected ^ found);
    offset += OWN_ADDRESS_ADVANCE;
  }
  NoteBlockDifference(bad, &counts, first, firstExpected, differences);
  AddToTally(&counts);
}

kernel void OwnAddressCheck(global uint* chunk, uint wordCount, uint baseLow, uint baseHigh, uint iteration,
                            global MismatchRecord* results) {
  local uint groupLowest;
  local uint groupFinished;
  global Unit* units = (global Unit*)chunk;
  uint count = wordCount / UNIT_WORDS;
  Share share = GroupShareOf(0u, count);
  ulong base = OwnAddressBase(baseLow, baseHigh);
  uint flip = Inversion(iteration);
  uint halfway = Halfway(share.count);
  ulong offsetLow = base + (ulong)share.first * UNIT_WORDS * 4ul;
  ulong offsetHigh = offsetLow + halfway * OWN_ADDRESS_ADVANCE;
  FirstBadUnit badLow = NoBadUnit();
  FirstBadUnit badHigh = NoBadUnit();

  for (uint i = 0; i < halfway; i += STEPS) {
    uint low = share.first + i * SHARE_STEP;
    uint high = low + halfway * SHARE_STEP;
    ulong startLow = offsetLow;
    ulong startHigh = offsetHigh;
    Unit differencesLow = (Unit)0u;
    Unit differencesHigh = (Unit)0u;
    for (uint step = 0; step < STEPS; ++step) {
      differencesLow |= units[low + step * SHARE_STEP] ^ OwnAddressUnit(offsetLow) ^ flip;
      differencesHigh |= units[high + step * SHARE_STEP] ^ OwnAddressUnit(offsetHigh) ^ flip;
      offsetLow += OWN_ADDRESS_ADVANCE;
      offsetHigh += OWN_ADDRESS_ADVANCE;
    }
    if (any(differencesLow != 0u)) {
      RescanOwnAddressBlock(&badLow, results, wordCount, units, low, startLow, flip, differencesLow);
    }
    if (any(differencesHigh != 0u)) {
      RescanOwnAddressBlock(&badHigh, results, wordCount, units, high, startHigh, flip, differencesHigh);
    }
  }
  FaultCounts counts = NoFaults(results, wordCount);
  for (uint i = 2u * halfway; i < share.count; ++i) {
    uint u = share.first + i * SHARE_STEP;
    Unit expected = OwnAddressUnit(offsetHigh) ^ flip;
    Unit found = units[u];
    TrackFirst(&badHigh, u, expected, found);
    CountUnit(&counts, u, expected ^ found);
    offsetHigh += OWN_ADDRESS_ADVANCE;
  }
  FirstBadUnit bad = LowerOf(&badLow, &badHigh);
  Finding finding = NoFinding();
  NoteFirstUnit(&finding, &bad);
  if (get_global_id(0) == 0) {
    for (uint w = count * UNIT_WORDS; w < wordCount; ++w) {
      uint expected = OwnAddressWord(base, w) ^ flip;
      uint found = chunk[w];
      NoteFirst(&finding, w, expected, found);
      CountWord(&counts, w, expected ^ found);
    }
  }
  AddToTally(&counts);
  WriteGroupFinding(results, &finding, &groupLowest);
  CountFinished(results, FINISHED_OWN_ADDRESS_CHECK, &groupFinished);
}

// Stress: the chunk holds RandomFill's data of iteration 0 (P), and every
// round reads the whole of it, compares it with what it must hold (P in even
// rounds, counted from firstRound, its complement in odd ones) and writes the
// complement of that, so that memory keeps switching every bit at full
// bandwidth, reads and writes in turn. Each group takes one contiguous span
// of the chunk, rounds over it whole, which no cache holds, and its
// work-items share it as the fill does; a work-item reads and writes only its
// own units. A block of STEPS units is first read and compared in one sweep,
// read again unit by unit only when it differs (as a check does), then
// written in a second sweep, so the values it read are still there to be
// counted. The steps after the blocks and the words after the units go one
// unit or word at a time and count as they go; each round ends with their
// counts added to the tally. What was written, not what was read, decides
// the next round: a value that came and went is counted once and healed. A
// work-item keeps the lowest finding of all its rounds. After the last round
// the chunk holds P, or its complement when firstRound + rounds is odd, for
// RandomFillCheck of that iteration.
//
// A round takes two loop steps per unit, so a launch stays within the reach
// the host made sure of when it asks for few rounds at a time.

// The lower of a work-item's finding so far and a round's.
static inline void KeepLowest(Finding* finding, const Finding* round) {
  if (round->seen && (!finding->seen || round->record.address < finding->record.address)) *finding = *round;
}

kernel void StressBlocksAndCheck(global uint* chunk, uint wordCount, uint seed, uint firstRound, uint rounds,
                                 global MismatchRecord* results) {
  local uint groupLowest;
  local uint groupFinished;
  global Unit* units = (global Unit*)chunk;
  uint count = wordCount / UNIT_WORDS;
  Share share = GroupShareOf(0u, count);
  uint key = DataKey(seed);
  uint blocked = share.count / STEPS * STEPS;
  Unit advance = (Unit)(SHARE_STEP * UNIT_WORDS * GOLDEN);
  Finding finding = NoFinding();

  for (uint round = firstRound; round - firstRound < rounds; ++round) {
    uint flip = Inversion(round);
    Unit counter = UnitCounter(key, share.first);
    FirstBadUnit bad = NoBadUnit();
    for (uint i = 0; i < blocked; i += STEPS) {
      uint first = share.first + i * SHARE_STEP;
      Unit start = counter;
      Unit differences = (Unit)0u;
      for (uint step = 0; step < STEPS; ++step) {
        differences |= units[first + step * SHARE_STEP] ^ ScrambleUnit(counter) ^ flip;
        counter += advance;
      }
      if (any(differences != 0u)) RescanRandomBlock(&bad, results, wordCount, units, first, start, advance, flip, differences);
      counter = start;
      for (uint step = 0; step < STEPS; ++step) {
        units[first + step * SHARE_STEP] = ScrambleUnit(counter) ^ ~flip;
        counter += advance;
      }
    }
    FaultCounts counts = NoFaults(results, wordCount);
    for (uint i = blocked; i < share.count; ++i) {
      uint u = share.first + i * SHARE_STEP;
      Unit expected = ScrambleUnit(counter) ^ flip;
      Unit found = units[u];
      TrackFirst(&bad, u, expected, found);
      CountUnit(&counts, u, expected ^ found);
      units[u] = ~expected;
      counter += advance;
    }
    Finding roundFinding = NoFinding();
    NoteFirstUnit(&roundFinding, &bad);
    if (get_global_id(0) == 0) {
      for (uint w = count * UNIT_WORDS; w < wordCount; ++w) {
        uint expected = RandomWord(key, w) ^ flip;
        uint found = chunk[w];
        NoteFirst(&roundFinding, w, expected, found);
        CountWord(&counts, w, expected ^ found);
        chunk[w] = ~expected;
      }
    }
    AddToTally(&counts);
    KeepLowest(&finding, &roundFinding);
  }
  WriteGroupFinding(results, &finding, &groupLowest);
  CountFinished(results, FINISHED_STRESS_BLOCKS_AND_CHECK, &groupFinished);
}
