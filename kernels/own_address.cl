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

// What OwnAddressFill wrote, for the check skeleton: a place is the offset
// of the unit's first word in the tested memory.
typedef struct {
  ulong base;
  uint flip;
} OwnAddressPattern;

typedef ulong OwnAddressPlace;

static inline OwnAddressPlace OwnAddressPlaceOf(const OwnAddressPattern* pattern, uint unit) {
  return pattern->base + (ulong)unit * UNIT_WORDS * 4ul;
}

static inline Unit OwnAddressExpected(const OwnAddressPattern* pattern, OwnAddressPlace offset) {
  return OwnAddressUnit(offset) ^ pattern->flip;
}

static inline OwnAddressPlace OwnAddressNext(const OwnAddressPattern* pattern, OwnAddressPlace offset) {
  (void)pattern;
  return offset + OWN_ADDRESS_ADVANCE;
}

static inline uint OwnAddressExpectedWord(const OwnAddressPattern* pattern, uint word) {
  return OwnAddressWord(pattern->base, word) ^ pattern->flip;
}

DEFINE_UNIT_CHECK(OwnAddress)

kernel void OwnAddressCheck(global uint* chunk, uint wordCount, uint baseLow, uint baseHigh, uint iteration,
                            global MismatchRecord* results) {
  local uint groupLowest;
  local uint groupFinished;
  OwnAddressPattern pattern = {OwnAddressBase(baseLow, baseHigh), Inversion(iteration)};
  CheckOwnAddressUnits(chunk, wordCount, &pattern, results, &groupLowest);
  CountFinished(results, FINISHED_OWN_ADDRESS_CHECK, &groupFinished);
}
