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
  Unit advance = RANDOM_ADVANCE;
  Finding finding = NoFinding();

  for (uint round = firstRound; round - firstRound < rounds; ++round) {
    uint flip = Inversion(round);
    RandomPattern pattern = {key, flip};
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
      if (any(differences != 0u)) RescanRandomBlock(&bad, results, wordCount, units, first, pattern, start, differences);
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
