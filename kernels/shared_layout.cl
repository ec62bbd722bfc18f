// The memory test kernels, and the probe of how far kernels reach into
// a chunk. OpenCL C 1.2. The packer joins the files of kernels/ into one
// program, this one first, after the numbers that the host and the kernels
// share (RESULT_RECORDS, FAULT_REGIONS, the FINISHED_* slots, the unit
// widths), which it writes from the host's own constants.
//
// Every kernel treats its chunk as wordCount 32-bit words.
//
// Layout. A GPU runs the work-items of a group side by side, so there, at
// every step, consecutive work-items touch consecutive 16-byte elements
// (uint4), which the hardware merges into a few full-width memory
// transactions. PoCL runs the work-items of a group one after another on one
// CPU thread, so there each work-item takes one contiguous stretch of
// memory, which its thread streams through in address order with 64-byte
// vectors (uint16) and, in the fills, with non-temporal stores that send the
// data out to memory instead of leaving it in a cache that the check would
// then read back. A CPU compiler target selects the stretches, anything else
// the interleaved layout; WORK_ITEM_STRETCHES, defined before this text,
// overrides the choice so that tests can run both layouts anywhere.
//
// The fill and check kernels move the chunk in units of UNIT_WORDS words:
// N = wordCount / UNIT_WORDS whole units, each group one contiguous span of
// them, and the 0 to UNIT_WORDS - 1 words after them (the tail) go one by one
// through work-item 0. The block copies move 16-byte elements in the same two
// layouts. No work-item ever reads what another one wrote in the same launch,
// so no outcome depends on timing.

#ifndef WORK_ITEM_STRETCHES
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || \
    defined(__powerpc64__) || defined(__riscv)
#define WORK_ITEM_STRETCHES 1
#else
#define WORK_ITEM_STRETCHES 0
#endif
#endif

// The units below are written for these widths, which the host shares.
#if STRETCH_UNIT_WORDS != 16 || INTERLEAVED_UNIT_WORDS != 4
#error "a unit is 16 words in stretches and 4 interleaved"
#endif

#if WORK_ITEM_STRETCHES
typedef uint16 Unit;
#define UNIT_WORDS STRETCH_UNIT_WORDS
#define UNIT_LANES (uint16)(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u)
#define STORE_UNIT_LANES vstore16
#define LOAD_UNIT_LANES vload16
// How far apart, in units or elements, a work-item's consecutive accesses lie.
#define SHARE_STEP 1u
#else
typedef uint4 Unit;
#define UNIT_WORDS INTERLEAVED_UNIT_WORDS
#define UNIT_LANES (uint4)(0u, 1u, 2u, 3u)
#define STORE_UNIT_LANES vstore4
#define LOAD_UNIT_LANES vload4
#define SHARE_STEP get_local_size(0)
#endif

// Writes that nothing in the same launch reads again.
#if WORK_ITEM_STRETCHES && defined(__has_builtin)
#if __has_builtin(__builtin_nontemporal_store)
#define STREAM_OUT(value, pointer) __builtin_nontemporal_store((value), (pointer))
#endif
#endif
#ifndef STREAM_OUT
#define STREAM_OUT(value, pointer) (*(pointer) = (value))
#endif

#define STEPS 32

// A check reads the two halves of its share side by side, a block of STEPS
// units from each in turn: two independent streams of reads keep more of
// them in flight than one. The halves hold `halfway` steps each, in whole
// blocks; the 0 to 2 * STEPS - 1 steps after them come last, one by one.
// The first half lies wholly below the second, so the first half's first
// mismatch, if any, is the share's lowest.
static inline uint Halfway(uint steps) {
  return steps / (2u * STEPS) * STEPS;
}

// The part of [from, to) that group `group` of `groups` takes: a contiguous
// span, the spans in group order.
static inline uint SpanStart(uint from, uint to, uint group, uint groups) {
  return from + (uint)((ulong)(to - from) * group / groups);
}

// The units (or elements) a work-item visits within [from, to): first,
// first + SHARE_STEP, ..., count of them. In stretches a work-item takes one
// contiguous part; interleaved, work-item i of the group takes every
// group-width-th unit from the i-th on.
typedef struct {
  uint first;
  uint count;
} Share;

static inline Share ShareOf(uint from, uint to) {
  uint lid = get_local_id(0);
  uint width = get_local_size(0);
  Share share;
#if WORK_ITEM_STRETCHES
  share.first = SpanStart(from, to, lid, width);
  share.count = SpanStart(from, to, lid + 1u, width) - share.first;
#else
  share.first = from + lid;
  share.count = share.first < to ? (to - share.first - 1u) / width + 1u : 0u;
#endif
  return share;
}

// A work-item's share of the group's span of [from, to).
static inline Share GroupShareOf(uint from, uint to) {
  uint group = get_group_id(0);
  uint groups = get_num_groups(0);
  return ShareOf(SpanStart(from, to, group, groups), SpanStart(from, to, group + 1u, groups));
}
