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

// A block within one part of the layout, for the check skeleton's slow
// path: a place is the unit's unscrambled sequence values, as in RandomFill.
typedef CopyCheck CopyRunPattern;
typedef Unit CopyRunPlace;

static inline Unit CopyRunExpected(const CopyRunPattern* check, CopyRunPlace counter) {
  return CopyPatternUnit(check->patternMode, counter) ^ check->flip;
}

static inline CopyRunPlace CopyRunNext(const CopyRunPattern* check, CopyRunPlace counter) {
  (void)check;
  return counter + RANDOM_ADVANCE;
}

DEFINE_BLOCK_RESCAN(CopyRun)

// Checks a block that lies within one part of the layout on its own.
static inline void CheckWholeCopyBlock(FirstBadUnit* bad, global MismatchRecord* results, uint wordCount, global const Unit* units,
                                const CopyCheck* check, uint first, Unit counter, Unit advance) {
  Unit start = counter;
  Unit differences = (Unit)0u;
  for (uint step = 0; step < STEPS; ++step) {
    differences |= units[first + step * SHARE_STEP] ^ CopyPatternUnit(check->patternMode, counter) ^ check->flip;
    counter += advance;
  }
  if (any(differences != 0u)) RescanCopyRunBlock(bad, results, wordCount, units, first, *check, start, differences);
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
  Unit advance = RANDOM_ADVANCE;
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
        RescanCopyRunBlock(&badLow, results, wordCount, units, low, check, startLow, differencesLow);
      }
      if (any(differencesHigh != 0u)) {
        RescanCopyRunBlock(&badHigh, results, wordCount, units, high, check, startHigh, differencesHigh);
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
