// Reach. Before the tests, the host makes sure that the kernels reach the
// last word of every chunk: a driver may end a kernel's loops early without a
// word (llvmpipe, under Mesa's rusticl, stops every work-item after 65535 loop
// iterations in all), and the checks would take the words never written for
// a memory fault. The work-items take `steps` loop steps between them, every
// global-size-th step from their own, as an interleaved fill walks a chunk's
// elements. The host asks for more steps per work-item than any test kernel
// takes on the chunk: three per 16-byte element of the chunk (a block copy's
// fill and copy take up to about two and a half per element and work-item),
// or more where the chunk's share of the random accesses needs more. The one
// that takes the last step writes `marker` into the chunk's last word
// (wordCount - 1). The write sits inside the loop, at that step: a test after
// the loop that the walk got to its end is one a compiler proves true and
// drops. The chunk comes last, so that whatever follows the tests' launches
// by their first argument (the fault-injection shim) does not count this one.
kernel void MarkReach(uint wordCount, uint steps, uint marker, global uint* chunk) {
  uint last = steps - 1u;
  for (uint step = get_global_id(0); step < steps; step += get_global_size(0)) {
    if (step == last) chunk[wordCount - 1u] = marker;
  }
}
