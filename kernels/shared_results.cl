// What the checks find and how the host learns it: the records, the tally
// and the finish counts in the results buffer, and the helpers that keep a
// work-item's findings until its group writes them.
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

// The host's MismatchRecord: 16 bytes, little-endian. The failing byte's
// whole word follows, as expected and as found, so that the host sees the
// bits wrong beside that byte.
typedef struct {
  uint address;
  uchar expected;
  uchar found;
  uchar reserved;
  uchar parameterError;
  uint expectedWord;
  uint foundWord;
} MismatchRecord;

// The host's FaultTally, which follows the RESULT_RECORDS records in the
// results buffer: the words that differed, for each bit position
// (0 = the word's least significant bit) how many of them had it wrong, the
// bad words of each region of the chunk, and the byte offset of the highest
// failing byte (meaningful only when badWords is not 0).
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
// host last read them: slot FINISHED_<kernel's name> of each.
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
  finding.record.expectedWord = 0;
  finding.record.foundWord = 0;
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


// Takes the first mismatch only: callers visit addresses in rising order.
static inline void NoteFirst(Finding* finding, uint word, uint expected, uint found) {
  if (expected == found || finding->seen) return;
  uint difference = expected ^ found;
  uint byte = (31u - clz(difference & (0u - difference))) >> 3;
  finding->record.address = word * 4u + byte;
  finding->record.expected = (uchar)(expected >> (8u * byte));
  finding->record.found = (uchar)(found >> (8u * byte));
  finding->record.expectedWord = expected;
  finding->record.foundWord = found;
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
  finding->record.expectedWord = expected;
  finding->record.foundWord = found;
  finding->seen = true;
}
