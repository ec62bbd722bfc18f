#pragma once

#include <utility>

namespace quillotron::testkit {

// The plan as the user reads it in the log: each test's name part and its
// number of passes, in order. Written out here, apart from the program's own
// table, so that tests catch a change to either.
inline constexpr std::pair<const char*, int> kPlanLines[] = {
    {" Random data, sequential", 4},
    {" Block copy", 2},
    {" Walking inversions, stride 5 bits", 6},
    {" Random access, random data - write, read/write, read ", 5},
    {" Block copy, sparse inversions, overlapping", 4},
    {" Block copy, random data, overlapping", 4},
    {" Walking inversions, stride 11 bits, backwards", 12},
    {" Walking inversions, stride 13 bits", 14},
};

}  // namespace quillotron::testkit
