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
