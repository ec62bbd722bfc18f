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

// What StridingBits wrote, for the check skeleton: a place is the first set
// bit of the unit's first word.
typedef struct {
  Stripes stripes;
  uint phase;
  uint flip;
} StripePattern;

typedef uint StripePlace;

static inline StripePlace StripePlaceOf(const StripePattern* pattern, uint unit) {
  return FirstStripeBit(&pattern->stripes, pattern->phase, unit * UNIT_WORDS);
}

static inline Unit StripeExpected(const StripePattern* pattern, StripePlace first) {
  return StripeUnit(&pattern->stripes, first) ^ pattern->flip;
}

static inline StripePlace StripeNext(const StripePattern* pattern, StripePlace first) {
  return NextStepStripe(&pattern->stripes, first);
}

static inline uint StripeExpectedWord(const StripePattern* pattern, uint word) {
  return StripeWord(&pattern->stripes, FirstStripeBit(&pattern->stripes, pattern->phase, word)) ^ pattern->flip;
}

DEFINE_UNIT_CHECK(Stripe)

kernel void StridingBitsCheck(global uint* chunk, uint wordCount, uint stride, uint offset,
                              uint iteration, uint backwards, global MismatchRecord* results) {
  local uint groupLowest;
  local uint groupFinished;
  StripePattern pattern;
  pattern.stripes = MakeStripes(stride);
  pattern.phase = StripePhase(wordCount, pattern.stripes.stride, offset, backwards);
  pattern.flip = Inversion(iteration);
  CheckStripeUnits(chunk, wordCount, &pattern, results, &groupLowest);
  CountFinished(results, FINISHED_STRIDING_BITS_CHECK, &groupFinished);
}
