// The check that compares a chunk, unit by unit, with the data its fill
// wrote, written once for every family whose expected data a work-item can
// walk along its share. A family Name declares
//
//   Name##Pattern   what the check compares against, made from its arguments
//   Name##Place     where a work-item stands in the pattern
//   Name##PlaceOf(const Name##Pattern*, uint unit)       the place of a unit
//   Name##Expected(const Name##Pattern*, Name##Place)    what the unit there must hold
//   Name##Next(const Name##Pattern*, Name##Place)        the place SHARE_STEP units on
//   Name##ExpectedWord(const Name##Pattern*, uint word)  what a word after the last whole unit must hold
//
// and then DEFINE_UNIT_CHECK(Name), which makes Check##Name##Units, the whole
// check of a work-item's share, and Rescan##Name##Block, the slow path of
// one block that differs. A family that only has the slow path in common
// (its blocks do not all follow one walk: the block copies) declares the
// pattern, the place, Expected and Next, and uses DEFINE_BLOCK_RESCAN(Name).
// The family's functions are inlined into the loops, which therefore compile
// as a check written out for the family would: the one-sweep loop keeps only
// the OR-ed differences of its two streams.

// Reads a block that differs again, unit by unit, for its first bad unit and
// its bad words; `place` is the place of its first unit. The pattern comes by
// value, as a few figures: a slow path that is not inlined then needs no copy
// of it in memory.
#define DEFINE_BLOCK_RESCAN(Name)                                                                    \
  static inline void Rescan##Name##Block(FirstBadUnit* bad, global MismatchRecord* results,         \
                                         uint wordCount, global const Unit* units, uint first,      \
                                         Name##Pattern pattern, Name##Place place,                   \
                                         Unit differences) {                                        \
    FaultCounts counts = NoFaults(results, wordCount);                                              \
    Unit firstExpected = Name##Expected(&pattern, place);                                           \
    for (uint step = 0; step < STEPS; ++step) {                                                     \
      uint u = first + step * SHARE_STEP;                                                           \
      Unit expected = Name##Expected(&pattern, place);                                              \
      Unit found = units[u];                                                                        \
      TrackFirst(bad, u, expected, found);                                                          \
      CountUnit(&counts, u, expected ^ found);                                                      \
      place = Name##Next(&pattern, place);                                                          \
    }                                                                                               \
    NoteBlockDifference(bad, &counts, first, firstExpected, differences);                           \
    AddToTally(&counts);                                                                            \
  }

// The whole check of a work-item's share of the group's span, its group's
// record included; the kernel then counts itself finished. Every work-item
// of the group must come here, once.
#define DEFINE_UNIT_CHECK(Name)                                                                      \
  DEFINE_BLOCK_RESCAN(Name)                                                                          \
  static inline void Check##Name##Units(global uint* chunk, uint wordCount, const Name##Pattern* pattern, \
                                        global MismatchRecord* results, local uint* groupLowest) {  \
    global Unit* units = (global Unit*)chunk;                                                       \
    uint count = wordCount / UNIT_WORDS;                                                            \
    Share share = GroupShareOf(0u, count);                                                          \
    uint halfway = Halfway(share.count);                                                            \
    Name##Place placeLow = Name##PlaceOf(pattern, share.first);                                     \
    Name##Place placeHigh = Name##PlaceOf(pattern, share.first + halfway * SHARE_STEP);             \
    FirstBadUnit badLow = NoBadUnit();                                                              \
    FirstBadUnit badHigh = NoBadUnit();                                                             \
                                                                                                    \
    for (uint i = 0; i < halfway; i += STEPS) {                                                     \
      uint low = share.first + i * SHARE_STEP;                                                      \
      uint high = low + halfway * SHARE_STEP;                                                       \
      Name##Place startLow = placeLow;                                                              \
      Name##Place startHigh = placeHigh;                                                            \
      Unit differencesLow = (Unit)0u;                                                               \
      Unit differencesHigh = (Unit)0u;                                                              \
      for (uint step = 0; step < STEPS; ++step) {                                                   \
        differencesLow |= units[low + step * SHARE_STEP] ^ Name##Expected(pattern, placeLow);      \
        differencesHigh |= units[high + step * SHARE_STEP] ^ Name##Expected(pattern, placeHigh);   \
        placeLow = Name##Next(pattern, placeLow);                                                   \
        placeHigh = Name##Next(pattern, placeHigh);                                                 \
      }                                                                                             \
      if (any(differencesLow != 0u)) {                                                              \
        Rescan##Name##Block(&badLow, results, wordCount, units, low, *pattern, startLow, differencesLow); \
      }                                                                                             \
      if (any(differencesHigh != 0u)) {                                                             \
        Rescan##Name##Block(&badHigh, results, wordCount, units, high, *pattern, startHigh,         \
                            differencesHigh);                                                       \
      }                                                                                             \
    }                                                                                               \
    FaultCounts counts = NoFaults(results, wordCount);                                              \
    for (uint i = 2u * halfway; i < share.count; ++i) {                                             \
      uint u = share.first + i * SHARE_STEP;                                                        \
      Unit expected = Name##Expected(pattern, placeHigh);                                           \
      Unit found = units[u];                                                                        \
      TrackFirst(&badHigh, u, expected, found);                                                     \
      CountUnit(&counts, u, expected ^ found);                                                      \
      placeHigh = Name##Next(pattern, placeHigh);                                                   \
    }                                                                                               \
    FirstBadUnit bad = LowerOf(&badLow, &badHigh);                                                  \
    Finding finding = NoFinding();                                                                  \
    NoteFirstUnit(&finding, &bad);                                                                  \
    if (get_global_id(0) == 0) {                                                                    \
      for (uint w = count * UNIT_WORDS; w < wordCount; ++w) {                                       \
        uint expected = Name##ExpectedWord(pattern, w);                                             \
        uint found = chunk[w];                                                                      \
        NoteFirst(&finding, w, expected, found);                                                    \
        CountWord(&counts, w, expected ^ found);                                                    \
      }                                                                                             \
    }                                                                                               \
    AddToTally(&counts);                                                                            \
    WriteGroupFinding(results, &finding, groupLowest);                                              \
  }
