#pragma once

// The memory of this process as Linux counts it, for tests and benchmarks that bound it.

// Peak resident memory (VmHWM) in kB; -1 when it cannot be read.
long peakMemoryKb();
// Lowers the peak to what is resident now, so that a later peakMemoryKb() tells the peak of
// what ran in between. False when the kernel does not allow it.
bool resetPeakMemory();
