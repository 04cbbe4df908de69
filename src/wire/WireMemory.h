#pragma once

// How the process's allocator treats the memory that large messages free (docs/benchmarks.md,
// "Wire protocol").
namespace WireMemory {

// Keeps freed memory for the next large message instead of giving it back to the system at
// once. Process-wide; the first call counts, later ones do nothing.
void KeepFreedMemory();

} // namespace WireMemory
