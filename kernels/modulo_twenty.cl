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

// What ModuloTwentyFill wrote, for the check skeleton: a unit's pattern
// follows from where it lies, so a place is the unit itself.
typedef struct {
  uint p;
  uint offset;
} ModuloTwentyPattern;

typedef uint ModuloTwentyPlace;

static inline ModuloTwentyPlace ModuloTwentyPlaceOf(const ModuloTwentyPattern* pattern, uint unit) {
  (void)pattern;
  return unit;
}

static inline Unit ModuloTwentyExpected(const ModuloTwentyPattern* pattern, ModuloTwentyPlace unit) {
  return ModuloUnit(pattern->p, ModuloLane(pattern->offset, unit * UNIT_WORDS));
}

static inline ModuloTwentyPlace ModuloTwentyNext(const ModuloTwentyPattern* pattern, ModuloTwentyPlace unit) {
  (void)pattern;
  return unit + SHARE_STEP;
}

static inline uint ModuloTwentyExpectedWord(const ModuloTwentyPattern* pattern, uint word) {
  return ModuloWord(pattern->p, pattern->offset, word);
}

DEFINE_UNIT_CHECK(ModuloTwenty)

kernel void ModuloTwentyCheck(global uint* chunk, uint wordCount, uint seed, uint offset, uint iteration,
                              global MismatchRecord* results) {
  local uint groupLowest;
  local uint groupFinished;
  ModuloTwentyPattern pattern = {ModuloPattern(seed, iteration), offset};
  CheckModuloTwentyUnits(chunk, wordCount, &pattern, results, &groupLowest);
  CountFinished(results, FINISHED_MODULO_TWENTY_CHECK, &groupFinished);
}
