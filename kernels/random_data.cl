// Random data, as RandomFill writes it, which the block copies, the random
// accesses and the stress take too.

#define GOLDEN 0x9E3779B9u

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

// How far a work-item's step to its next unit moves the sequence.
#define RANDOM_ADVANCE ((Unit)(SHARE_STEP * UNIT_WORDS * GOLDEN))

static inline uint4 RandomElement(uint key, uint element) {
  uint4 words = (uint4)(element * 4u) + (uint4)(0u, 1u, 2u, 3u);
  return Scramble4(words * GOLDEN + (uint4)key);
}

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
  Unit advance = RANDOM_ADVANCE;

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

// What RandomFill wrote, for the check skeleton: a place is the unit's
// unscrambled sequence values.
typedef struct {
  uint key;
  uint flip;
} RandomPattern;

typedef Unit RandomPlace;

static inline RandomPattern RandomPatternOf(uint seed, uint iteration) {
  RandomPattern pattern = {DataKey(seed), Inversion(iteration)};
  return pattern;
}

static inline RandomPlace RandomPlaceOf(const RandomPattern* pattern, uint unit) {
  return UnitCounter(pattern->key, unit);
}

static inline Unit RandomExpected(const RandomPattern* pattern, RandomPlace counter) {
  return ScrambleUnit(counter) ^ pattern->flip;
}

static inline RandomPlace RandomNext(const RandomPattern* pattern, RandomPlace counter) {
  (void)pattern;
  return counter + RANDOM_ADVANCE;
}

static inline uint RandomExpectedWord(const RandomPattern* pattern, uint word) {
  return RandomWord(pattern->key, word) ^ pattern->flip;
}

DEFINE_UNIT_CHECK(Random)

// checkMode 1 says that RandomAccessAndCheck has run since the fill; it
// leaves every word as filled, so both modes expect exactly RandomFill's data.
kernel void RandomFillCheck(global uint* chunk, uint wordCount, uint seed, uint iteration,
                            uint checkMode, global MismatchRecord* results) {
  local uint groupLowest;
  local uint groupFinished;
  (void)checkMode;
  RandomPattern pattern = RandomPatternOf(seed, iteration);
  CheckRandomUnits(chunk, wordCount, &pattern, results, &groupLowest);
  CountFinished(results, FINISHED_RANDOM_FILL_CHECK, &groupFinished);
}
