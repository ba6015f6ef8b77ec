#pragma once

#include <malloc.h>

#include <limits>

// Freed memory stays in the heap, and blocks up to 32 MB come from it instead of being mapped
// and unmapped on their own: otherwise the larger sizes of a benchmark pay for fresh pages from
// the kernel at every run, which the smaller sizes, served from memory freed before, do not.
inline const bool BenchHeapKeepsMemory =
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max()) && mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
