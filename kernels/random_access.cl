// Random access. Each work-item owns a contiguous share of the chunk's words
// and makes its share of accessCount accesses at random places in it, so no
// two work-items ever touch the same word. Only the first min(global size,
// wordCount) work-items take part, so that each of them owns a word and no
// access is lost on a chunk with fewer words than work-items; each draws its
// places from its own stream. The accesses go in batches: read every word of
// the batch, which must hold what RandomFill wrote; write the complements;
// read those back; write the filled values again. A word drawn twice in one
// batch thus still meets the value each phase expects, the outcome depends
// neither on timing, nor on how often a word is hit, nor on how many
// work-items share the accesses, and the chunk ends exactly as filled, so
// that the final read knows the value of every word and, as the next
// iteration fills the complement, every bit of memory holds both values for
// a check. The batch's reads are independent of one another, so each
// work-item keeps ACCESS_BATCH of them in flight. Every read that differs is
// counted; a work-item reads one word at a time anyway, so it adds its counts
// to the tally once, at its end, and only when it met a difference. Its reads
// come in no order, so that a run of one region would end at nearly every
// bad read: the group counts its bad reads per region in local memory
// instead and adds the non-zero counts to the tally at its end, at most
// FAULT_REGIONS atomics per group. Each group writes the lowest address its
// work-items found into its record.

#define ACCESS_BATCH 32

static inline void ClearGroupRegions(local uint* regions) {
  for (uint region = get_local_id(0); region < FAULT_REGIONS; region += get_local_size(0)) regions[region] = 0u;
  barrier(CLK_LOCAL_MEM_FENCE);
}

static inline void CountRead(FaultCounts* counts, local uint* regions, uint word, uint difference) {
  if (difference == 0u) return;
  atomic_inc(&regions[word / counts->regionWords]);
  CountBits(counts, word, difference);
}

static inline void AddGroupRegions(global FaultTally* tally, local uint* regions) {
  barrier(CLK_LOCAL_MEM_FENCE);
  for (uint region = get_local_id(0); region < FAULT_REGIONS; region += get_local_size(0)) {
    if (regions[region] != 0u) atomic_add(&tally->regionBadWords[region], regions[region]);
  }
}

kernel void RandomAccessAndCheck(global uint* chunk, uint wordCount, uint accessCount, uint seed,
                                 uint iteration, global MismatchRecord* results) {
  local uint groupLowest;
  local uint groupFinished;
  local uint groupRegions[FAULT_REGIONS];
  uint id = get_global_id(0);
  uint owners = min((uint)get_global_size(0), wordCount);
  bool owner = id < owners;
  uint from = owner ? (uint)((ulong)wordCount * id / owners) : 0u;
  uint length = owner ? (uint)((ulong)wordCount * (id + 1u) / owners) - from : 0u;
  uint accesses = owner ? accessCount / owners + (id < accessCount % owners) : 0u;
  uint key = DataKey(seed);
  uint flip = Inversion(iteration);
  uint walk = Mix(seed ^ Mix(iteration * GOLDEN + id));
  Finding finding = NoFinding();
  FaultCounts counts = NoFaults(results, wordCount);
  ClearGroupRegions(groupRegions);

  for (uint done = 0; done < accesses; done += ACCESS_BATCH) {
    uint words[ACCESS_BATCH];
    uint values[ACCESS_BATCH];  // what a word held when read, then what it must hold again
    uint batch = min((uint)ACCESS_BATCH, accesses - done);
    for (uint i = 0; i < batch; ++i) {
      words[i] = from + mul_hi(Mix(walk + done + i), length);
      values[i] = chunk[words[i]];
    }
    for (uint i = 0; i < batch; ++i) {
      uint expected = RandomWord(key, words[i]) ^ flip;
      NoteLowest(&finding, words[i], expected, values[i]);
      CountRead(&counts, groupRegions, words[i], expected ^ values[i]);
      values[i] = expected;
      chunk[words[i]] = ~expected;
    }
    for (uint i = 0; i < batch; ++i) {
      uint found = chunk[words[i]];
      NoteLowest(&finding, words[i], ~values[i], found);
      CountRead(&counts, groupRegions, words[i], ~values[i] ^ found);
    }
    for (uint i = 0; i < batch; ++i) chunk[words[i]] = values[i];
  }
  AddToTally(&counts);
  AddGroupRegions(counts.tally, groupRegions);
  WriteGroupFinding(results, &finding, &groupLowest);
  CountFinished(results, FINISHED_RANDOM_ACCESS_AND_CHECK, &groupFinished);
}
