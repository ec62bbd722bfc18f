// The seven memory test kernels. OpenCL C 1.2.
//
// Every kernel treats its chunk as wordCount 32-bit words. The streaming
// kernels move the words in 16-byte elements (uint4): N = wordCount / 4 full
// elements, and the 0 to 3 words after them (the tail) go one by one through
// work-item 0, after its elements.
//
// Layout. Every step of a launch has consecutive work-items of a group touch
// consecutive 16-byte elements, the pattern a GPU combines into few wide
// memory transactions. The two fill kernels and the three checks give each
// group one contiguous span of the chunk and walk it in blocks of STEPS
// elements per work-item: PoCL runs the work-items of a group one after the
// other between barriers, so the barrier after every block keeps a CPU
// thread inside one small block that stays in its cache, and the thread
// streams through its span in address order. CopyBlocks needs a copy's source and
// destination with the same work-item, so there work-item i owns element i
// of every row of G elements, and the barrier after every ROWS_PER_STEP rows
// makes PoCL run the group row by row. No barrier orders data: no work-item
// ever reads what another one wrote in the same launch.
//
// Sharpness. An odd iteration writes the complement of what iteration 0
// wrote, so each fill/check pair puts both 0 and 1 into every bit it covers.
// A check work-item visits its words in rising address order and keeps its
// first mismatch, which is thus its lowest; the host takes the lowest over all
// records. Addresses are byte offsets within the chunk, and a record names the
// first differing byte of the failing word.

#define ROWS_PER_STEP 32
#define STEPS 32
#define GOLDEN 0x9E3779B9u

// The host's MismatchRecord: 8 bytes, little-endian.
typedef struct {
  uint address;
  uchar expected;
  uchar found;
  uchar reserved;
  uchar parameterError;
} MismatchRecord;

// Tracks a work-item's reported mismatch.
typedef struct {
  MismatchRecord record;
  bool seen;
} Finding;

inline Finding NoFinding(void) {
  Finding finding;
  finding.record.address = 0;
  finding.record.expected = 0;
  finding.record.found = 0;
  finding.record.reserved = 0;
  finding.record.parameterError = 0;
  finding.seen = false;
  return finding;
}

// A bijective integer mixer: distinct words of a chunk get distinct values.
inline uint Mix(uint x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// The data of the chunk: a Weyl sequence (word * GOLDEN + key) through a
// one-multiply bijective scrambler, cheap enough that a check keeps pace with
// memory, and a walk over elements advances the sequence by additions only.
inline uint Scramble(uint x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  return x;
}

inline uint4 Scramble4(uint4 x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  return x;
}

inline uint Inversion(uint iteration) {
  return (iteration & 1u) ? 0xFFFFFFFFu : 0u;
}

inline uint DataKey(uint seed) {
  return Mix(seed ^ 0xA511E9B3u);
}

inline uint RandomWord(uint key, uint word) {
  return Scramble(word * GOLDEN + key);
}

// The unscrambled sequence values of an element's four words.
inline uint4 ElementCounter(uint key, uint element) {
  uint4 words = (uint4)(element * 4u) + (uint4)(0u, 1u, 2u, 3u);
  return words * GOLDEN + (uint4)key;
}

inline uint4 RandomElement(uint key, uint element) {
  return Scramble4(ElementCounter(key, element));
}

// Takes the first mismatch only: callers visit addresses in rising order.
inline void NoteFirst(Finding* finding, uint word, uint expected, uint found) {
  if (expected == found || finding->seen) return;
  uint difference = expected ^ found;
  uint byte = (31u - clz(difference & (0u - difference))) >> 3;
  finding->record.address = word * 4u + byte;
  finding->record.expected = (uchar)(expected >> (8u * byte));
  finding->record.found = (uchar)(found >> (8u * byte));
  finding->seen = true;
}

inline void NoteFirstElement(Finding* finding, uint element, uint4 expected, uint4 found) {
  NoteFirst(finding, element * 4u, expected.s0, found.s0);
  NoteFirst(finding, element * 4u + 1u, expected.s1, found.s1);
  NoteFirst(finding, element * 4u + 2u, expected.s2, found.s2);
  NoteFirst(finding, element * 4u + 3u, expected.s3, found.s3);
}

// The first mismatching element a check work-item meets. Keeping it takes
// selects only, so the loop over the elements has no branch that depends on
// the data; the byte search waits for the end, when it is rarely needed.
typedef struct {
  uint element;
  uint4 expected;
  uint4 found;
  bool seen;
} FirstBadElement;

inline FirstBadElement NoBadElement(void) {
  FirstBadElement bad = {0u, (uint4)0u, (uint4)0u, false};
  return bad;
}

inline void TrackFirst(FirstBadElement* bad, uint element, uint4 expected, uint4 found) {
  bool fresh = !bad->seen && any(found != expected);
  bad->element = fresh ? element : bad->element;
  bad->expected = fresh ? expected : bad->expected;
  bad->found = fresh ? found : bad->found;
  bad->seen = bad->seen || fresh;
}

// A check compares the whole blocks of its span by OR-ing the differences of
// their elements, which keeps the loop short and free of branches. Only a
// block that differs is read again element by element to find its first bad
// element. Should that second reading find nothing (a fault that came and
// went between the two readings), the block's first element is reported with
// the differences seen, so that the failure is never lost.
inline void NoteBlockDifference(FirstBadElement* bad, uint element, uint4 expected, uint4 differences) {
  if (!bad->seen) TrackFirst(bad, element, expected, expected ^ differences);
}

// Random accesses arrive in no order, so the lowest address is kept.
inline void NoteLowest(Finding* finding, uint word, uint expected, uint found) {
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

// After random accesses a word holds either its filled value or the
// complement. A corrupted word is measured against the nearer of the two.
inline uint NearerOfBoth(uint filled, uint found) {
  if (found == filled || found == ~filled) return found;
  return popcount(found ^ filled) <= 16u ? filled : ~filled;
}

// The first element of a group's contiguous span; group + 1 gives its end.
inline uint SpanStart(uint count, uint group) {
  return (uint)((ulong)count * group / get_num_groups(0));
}

inline uint RowCount(uint elements) {
  uint size = get_global_size(0);
  return elements / size + (elements % size != 0u);
}

// ---------------------------------------------------------------------------
// Sequential random data: word w holds Scramble(w * GOLDEN + key(seed)),
// inverted in odd iterations.

kernel void RandomFill(global uint* chunk, uint wordCount, uint seed, uint iteration) {
  global uint4* elements = (global uint4*)chunk;
  uint lid = get_local_id(0);
  uint width = get_local_size(0);
  uint count = wordCount / 4u;
  uint from = SpanStart(count, get_group_id(0));
  uint to = SpanStart(count, get_group_id(0) + 1u);
  uint key = DataKey(seed);
  uint flip = Inversion(iteration);

  uint4 counter = ElementCounter(key, from + lid);
  uint4 advance = (uint4)(width * 4u * GOLDEN);

  for (uint block = from; block < to; block += STEPS * width) {
    for (uint step = 0; step < STEPS; ++step) {
      uint e = block + step * width + lid;
      if (e < to) elements[e] = Scramble4(counter) ^ flip;
      counter += advance;
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (get_global_id(0) == 0) {
    for (uint w = count * 4u; w < wordCount; ++w) chunk[w] = RandomWord(key, w) ^ flip;
  }
}

// checkMode 0: every word as RandomFill left it. checkMode 1: after
// RandomAccessAndCheck, which leaves each word either as filled or inverted.
kernel void RandomFillCheck(global uint* chunk, uint wordCount, uint seed, uint iteration,
                            uint checkMode, global MismatchRecord* results) {
  global uint4* elements = (global uint4*)chunk;
  uint lid = get_local_id(0);
  uint width = get_local_size(0);
  uint count = wordCount / 4u;
  uint from = SpanStart(count, get_group_id(0));
  uint to = SpanStart(count, get_group_id(0) + 1u);
  uint key = DataKey(seed);
  uint flip = Inversion(iteration);
  uint4 inverseAllowed = (uint4)(checkMode != 0u ? 0xFFFFFFFFu : 0u);
  FirstBadElement bad = NoBadElement();

  uint4 counter = ElementCounter(key, from + lid);
  uint4 advance = (uint4)(width * 4u * GOLDEN);

  for (uint block = from; block < to; block += STEPS * width) {
    if (checkMode == 0u && block + STEPS * width <= to) {
      uint4 differences = (uint4)0u;
      for (uint step = 0; step < STEPS; ++step) {
        differences |= elements[block + step * width + lid] ^ Scramble4(counter) ^ flip;
        counter += advance;
      }
      if (any(differences != 0u) && !bad.seen) {
        for (uint step = 0; step < STEPS; ++step) {
          uint e = block + step * width + lid;
          TrackFirst(&bad, e, RandomElement(key, e) ^ flip, elements[e]);
        }
        NoteBlockDifference(&bad, block + lid, RandomElement(key, block + lid) ^ flip, differences);
      }
    } else {
      for (uint step = 0; step < STEPS; ++step) {
        uint e = block + step * width + lid;
        uint4 found = e < to ? elements[e] : (uint4)0u;
        uint4 expected = Scramble4(counter) ^ flip;
        if (e < to) TrackFirst(&bad, e, select(expected, found, (found == ~expected) & as_int4(inverseAllowed)), found);
        counter += advance;
      }
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  Finding finding = NoFinding();
  if (bad.seen) {
    uint4 expected = bad.expected;
    if (checkMode != 0u) {
      expected = (uint4)(NearerOfBoth(expected.s0, bad.found.s0), NearerOfBoth(expected.s1, bad.found.s1),
                         NearerOfBoth(expected.s2, bad.found.s2), NearerOfBoth(expected.s3, bad.found.s3));
    }
    NoteFirstElement(&finding, bad.element, expected, bad.found);
  }
  if (get_global_id(0) == 0) {
    for (uint w = count * 4u; w < wordCount; ++w) {
      uint expected = RandomWord(key, w) ^ flip;
      uint found = chunk[w];
      NoteFirst(&finding, w, checkMode != 0u ? NearerOfBoth(expected, found) : expected, found);
    }
  }
  results[get_global_id(0)] = finding.record;
}

// ---------------------------------------------------------------------------
// Walking inversions. Counting the chunk's bits as b = 32 * word + bit, the
// bits with b mod stride == offset mod stride are 1 and all others 0 (a
// stride of 0 counts as 1); backwards counts b from the chunk's last bit
// down. Odd iterations invert the whole pattern. No division per word: each
// work-item keeps, for its current element, the position of the first set
// bit of the element's first word and moves it along as it steps.

typedef struct {
  uint stride;
  uint repeat;     // bits 0, stride, 2 * stride, ... of one word
  uint4 lanes;     // how far each word of an element moves the first set bit
  uint stepShift;  // how far a work-item's step of one group width moves it
} Stripes;

inline Stripes MakeStripes(uint stride) {
  Stripes stripes;
  stripes.stride = max(stride, 1u);
  stripes.repeat = 0;
  for (uint bit = 0; bit < 32u; bit += stripes.stride) stripes.repeat |= 1u << bit;
  stripes.lanes = (uint4)(0u, 32u, 64u, 96u) % (uint4)stripes.stride;
  stripes.stepShift = (uint)(((ulong)get_local_size(0) * 128ul) % stripes.stride);
  return stripes;
}

// The residue of the set bits' indices, counted from the chunk's start.
inline uint StripePhase(uint wordCount, uint stride, uint offset, uint backwards) {
  uint wanted = offset % stride;
  if (backwards == 0u) return wanted;
  uint last = (uint)(((ulong)wordCount * 32ul + stride - 1ul) % stride);
  return (last + stride - wanted) % stride;
}

// First set bit of a word, which may lie beyond the word's 32 bits.
inline uint FirstStripeBit(const Stripes* stripes, uint phase, uint word) {
  uint passed = (uint)(((ulong)word * 32ul) % stripes->stride);
  return (phase + stripes->stride - passed) % stripes->stride;
}

inline uint StripeWord(const Stripes* stripes, uint first) {
  return first < 32u ? stripes->repeat << first : 0u;
}

inline uint4 StripeElement(const Stripes* stripes, uint first) {
  uint4 wrapped = (uint4)stripes->stride & as_uint4((uint4)first < stripes->lanes);
  uint4 firsts = (uint4)first - stripes->lanes + wrapped;
  return select((uint4)0u, (uint4)stripes->repeat << firsts, firsts < (uint4)32u);
}

inline uint NextStepStripe(const Stripes* stripes, uint first) {
  return first >= stripes->stepShift ? first - stripes->stepShift
                                     : first + stripes->stride - stripes->stepShift;
}

kernel void StridingBits(global uint* chunk, uint wordCount, uint stride, uint offset,
                         uint iteration, uint backwards) {
  global uint4* elements = (global uint4*)chunk;
  uint lid = get_local_id(0);
  uint width = get_local_size(0);
  uint count = wordCount / 4u;
  uint from = SpanStart(count, get_group_id(0));
  uint to = SpanStart(count, get_group_id(0) + 1u);
  uint flip = Inversion(iteration);
  Stripes stripes = MakeStripes(stride);
  uint phase = StripePhase(wordCount, stripes.stride, offset, backwards);
  uint first = FirstStripeBit(&stripes, phase, (from + lid) * 4u);

  for (uint block = from; block < to; block += STEPS * width) {
    for (uint step = 0; step < STEPS; ++step) {
      uint e = block + step * width + lid;
      if (e < to) elements[e] = StripeElement(&stripes, first) ^ flip;
      first = NextStepStripe(&stripes, first);
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (get_global_id(0) == 0) {
    for (uint w = count * 4u; w < wordCount; ++w) {
      chunk[w] = StripeWord(&stripes, FirstStripeBit(&stripes, phase, w)) ^ flip;
    }
  }
}

kernel void StridingBitsCheck(global uint* chunk, uint wordCount, uint stride, uint offset,
                              uint iteration, uint backwards, global MismatchRecord* results) {
  global uint4* elements = (global uint4*)chunk;
  uint lid = get_local_id(0);
  uint width = get_local_size(0);
  uint count = wordCount / 4u;
  uint from = SpanStart(count, get_group_id(0));
  uint to = SpanStart(count, get_group_id(0) + 1u);
  uint flip = Inversion(iteration);
  Stripes stripes = MakeStripes(stride);
  uint phase = StripePhase(wordCount, stripes.stride, offset, backwards);
  uint first = FirstStripeBit(&stripes, phase, (from + lid) * 4u);
  FirstBadElement bad = NoBadElement();

  for (uint block = from; block < to; block += STEPS * width) {
    if (block + STEPS * width <= to) {
      uint4 differences = (uint4)0u;
      uint blockFirst = first;
      for (uint step = 0; step < STEPS; ++step) {
        differences |= elements[block + step * width + lid] ^ StripeElement(&stripes, first) ^ flip;
        first = NextStepStripe(&stripes, first);
      }
      if (any(differences != 0u) && !bad.seen) {
        uint again = blockFirst;
        for (uint step = 0; step < STEPS; ++step) {
          uint e = block + step * width + lid;
          TrackFirst(&bad, e, StripeElement(&stripes, again) ^ flip, elements[e]);
          again = NextStepStripe(&stripes, again);
        }
        NoteBlockDifference(&bad, block + lid, StripeElement(&stripes, blockFirst) ^ flip, differences);
      }
    } else {
      for (uint step = 0; step < STEPS; ++step) {
        uint e = block + step * width + lid;
        if (e < to) TrackFirst(&bad, e, StripeElement(&stripes, first) ^ flip, elements[e]);
        first = NextStepStripe(&stripes, first);
      }
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  Finding finding = NoFinding();
  if (bad.seen) NoteFirstElement(&finding, bad.element, bad.expected, bad.found);
  if (get_global_id(0) == 0) {
    for (uint w = count * 4u; w < wordCount; ++w) {
      NoteFirst(&finding, w, StripeWord(&stripes, FirstStripeBit(&stripes, phase, w)) ^ flip, chunk[w]);
    }
  }
  results[get_global_id(0)] = finding.record;
}

// ---------------------------------------------------------------------------
// Block copies. blockSize and both distances count 16-byte elements. The
// kernel fills the chunk with a pattern and then, from element 0 upwards,
// lays out copies one after another: each copies blockSize elements over a
// distance drawn from the seed between the minimum and the maximum, as
// memmove does, so a block may overlap its own copy. A copy takes
// blockSize + distance elements; a copy that does not fit into what is left
// of the chunk is shrunk (distance to at most half the rest, block to what
// remains), so any chunk length is tested, and a rest shorter than two rows
// keeps just the pattern. The host rounds the distances to multiples of G,
// which keeps a copy's source and destination element with the same
// work-item: no work-item reads another's writes. Arguments that cannot be
// carried out on any chunk (a zero block or distance, a minimum above the
// maximum, a distance that is not a multiple of G) leave the pattern alone;
// the check then expects the plain pattern and sets parameterError.
//
// patternMode 0 fills random data; any other value fills sparse inversions:
// each word a single 1 bit, at a position drawn from the seed and patternMode.
// Odd iterations invert the pattern.

inline uint4 CopyPattern(uint key, uint patternMode, uint element) {
  uint4 random = RandomElement(key, element);
  return patternMode == 0u ? random : (uint4)1u << random;
}

inline uint CopyPatternWord(uint key, uint patternMode, uint word) {
  uint random = RandomWord(key, word);
  return patternMode == 0u ? random : 1u << random;
}

inline uint CopyPatternKey(uint seed, uint patternMode) {
  return DataKey(seed ^ (patternMode * GOLDEN));
}

inline bool CopyArgumentsValid(uint blockSize, uint minDistance, uint maxDistance) {
  return blockSize != 0u && minDistance != 0u && minDistance <= maxDistance &&
         minDistance % get_global_size(0) == 0u;
}

// Lays out the copy that starts at element start: returns its block length,
// 0 when the rest cannot hold a copy, and sets its distance.
inline uint PlanCopy(uint start, uint count, uint blockSize, uint minDistance, uint maxDistance,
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
inline uint CopiedFrom(CopyCursor* cursor, uint e, uint count, uint blockSize, uint minDistance,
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
inline uint CopyPartEnd(const CopyCursor* cursor, uint e) {
  if (cursor->block == 0u) return UINT_MAX;
  uint copyStart = cursor->start + cursor->distance;
  return e < copyStart ? copyStart : copyStart + cursor->block;
}

kernel void CopyBlocks(global uint* chunk, uint wordCount, uint blockSize, uint minDistance,
                       uint maxDistance, uint seed, uint patternMode, uint iteration) {
  global uint4* elements = (global uint4*)chunk;
  uint id = get_global_id(0);
  uint size = get_global_size(0);
  uint count = wordCount / 4u;
  uint rows = RowCount(count);
  uint key = CopyPatternKey(seed, patternMode);
  uint flip = Inversion(iteration);

  for (uint row = 0; row < rows; row += ROWS_PER_STEP) {
    for (uint step = 0; step < ROWS_PER_STEP; ++step) {
      uint e = (row + step) * size + id;
      if (e < count) elements[e] = CopyPattern(key, patternMode, e) ^ flip;
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (id == 0) {
    for (uint w = count * 4u; w < wordCount; ++w) chunk[w] = CopyPatternWord(key, patternMode, w) ^ flip;
  }
  if (!CopyArgumentsValid(blockSize, minDistance, maxDistance)) return;

  uint distanceKey = DataKey(seed + GOLDEN);
  uint start = 0;
  for (uint index = 0; start < count; ++index) {
    uint distance;
    uint block = PlanCopy(start, count, blockSize, minDistance, maxDistance, distanceKey, index, &distance);
    if (block == 0u) break;
    // Highest rows first: a destination lies above its source, in the same
    // work-item's column, so a work-item that walks its column downwards
    // reads every source element before a copy can land on it.
    uint firstRow = start / size;
    uint lastRow = (start + block - 1u) / size;
    for (uint row = lastRow + 1u; row > firstRow;) {
      for (uint step = 0; step < ROWS_PER_STEP; ++step) {
        uint e = (row - 1u - step) * size + id;
        bool inside = row - step > firstRow && e >= start && e < start + block;
        if (inside) elements[e + distance] = elements[e];
      }
      row = row - firstRow > ROWS_PER_STEP ? row - ROWS_PER_STEP : firstRow;
      barrier(CLK_LOCAL_MEM_FENCE);
    }
    start += distance + block;
  }
}

kernel void CopyBlocksCheck(global uint* chunk, uint wordCount, uint blockSize, uint minDistance,
                            uint maxDistance, uint seed, uint patternMode, uint iteration,
                            global MismatchRecord* results) {
  global uint4* elements = (global uint4*)chunk;
  uint lid = get_local_id(0);
  uint width = get_local_size(0);
  uint count = wordCount / 4u;
  uint from = SpanStart(count, get_group_id(0));
  uint to = SpanStart(count, get_group_id(0) + 1u);
  uint key = CopyPatternKey(seed, patternMode);
  uint flip = Inversion(iteration);
  bool valid = CopyArgumentsValid(blockSize, minDistance, maxDistance);
  uint distanceKey = DataKey(seed + GOLDEN);
  CopyCursor cursor = {0u, 0u, 0u, 0u};
  if (valid && count != 0u) {
    cursor.block = PlanCopy(0u, count, blockSize, minDistance, maxDistance, distanceKey, 0u, &cursor.distance);
  }
  FirstBadElement bad = NoBadElement();

  for (uint block = from; block < to; block += STEPS * width) {
    uint last = block + (STEPS - 1u) * width + lid;
    uint shift = CopiedFrom(&cursor, block + lid, count, blockSize, minDistance, maxDistance, distanceKey);
    if (last < to && last < CopyPartEnd(&cursor, block + lid)) {
      uint4 differences = (uint4)0u;
      for (uint step = 0; step < STEPS; ++step) {
        uint e = block + step * width + lid;
        differences |= elements[e] ^ CopyPattern(key, patternMode, e - shift) ^ flip;
      }
      if (any(differences != 0u) && !bad.seen) {
        for (uint step = 0; step < STEPS; ++step) {
          uint e = block + step * width + lid;
          TrackFirst(&bad, e, CopyPattern(key, patternMode, e - shift) ^ flip, elements[e]);
        }
        NoteBlockDifference(&bad, block + lid, CopyPattern(key, patternMode, block + lid - shift) ^ flip,
                            differences);
      }
    } else {
      for (uint step = 0; step < STEPS; ++step) {
        uint e = block + step * width + lid;
        if (e >= to) continue;
        shift = CopiedFrom(&cursor, e, count, blockSize, minDistance, maxDistance, distanceKey);
        TrackFirst(&bad, e, CopyPattern(key, patternMode, e - shift) ^ flip, elements[e]);
      }
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  Finding finding = NoFinding();
  if (bad.seen) NoteFirstElement(&finding, bad.element, bad.expected, bad.found);
  if (get_global_id(0) == 0) {
    for (uint w = count * 4u; w < wordCount; ++w) {
      NoteFirst(&finding, w, CopyPatternWord(key, patternMode, w) ^ flip, chunk[w]);
    }
    finding.record.parameterError = valid ? 0 : 1;
  }
  results[get_global_id(0)] = finding.record;
}

// ---------------------------------------------------------------------------
// Random access. Each work-item owns a contiguous share of the chunk's words
// and makes its share of accessCount reads and writes at random places in it,
// so no two work-items ever touch the same word. Every read must find the
// word as RandomFill left it or inverted, and every write stores the inverse
// of the filled value: the outcome depends neither on timing nor on how often
// a word is hit, and RandomFillCheck with checkMode 1 accepts exactly those
// two values. A single wrong bit matches neither.

kernel void RandomAccessAndCheck(global uint* chunk, uint wordCount, uint accessCount, uint seed,
                                 uint iteration, global MismatchRecord* results) {
  uint id = get_global_id(0);
  uint size = get_global_size(0);
  uint from = (uint)((ulong)wordCount * id / size);
  uint length = (uint)((ulong)wordCount * (id + 1u) / size) - from;
  uint accesses = length == 0u ? 0u : accessCount / size + (id < accessCount % size);
  uint key = DataKey(seed);
  uint flip = Inversion(iteration);
  uint walk = Mix(seed ^ Mix(iteration * GOLDEN + id));
  Finding finding = NoFinding();

  for (uint done = 0; done < accesses; done += ROWS_PER_STEP) {
    uint words[ROWS_PER_STEP];
    uint found[ROWS_PER_STEP];
    uint batch = min((uint)ROWS_PER_STEP, accesses - done);
    for (uint i = 0; i < batch; ++i) {
      words[i] = from + mul_hi(Mix(walk + done + i), length);
      found[i] = chunk[words[i]];
    }
    for (uint i = 0; i < batch; ++i) {
      uint filled = RandomWord(key, words[i]) ^ flip;
      NoteLowest(&finding, words[i], NearerOfBoth(filled, found[i]), found[i]);
      chunk[words[i]] = ~filled;
    }
  }
  results[id] = finding.record;
}
