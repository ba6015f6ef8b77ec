#pragma once

#include <malloc.h>

#include <limits>

// Freed memory stays in the heap, and every block comes from it instead of being mapped and
// unmapped on its own: otherwise the larger sizes of a benchmark pay for fresh pages from the
// kernel at every run, which the smaller sizes, served from memory freed before, do not. Raising
// the mapping threshold alone is not enough, as it stops at 32 MB, and a 10,000-table model's
// text is 100 MB.
inline const bool BenchHeapKeepsMemory =
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max()) && mallopt(M_MMAP_MAX, 0);
