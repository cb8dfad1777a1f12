#pragma once

// What the process holds in memory: its resident size once the allocator has
// given back to the system what the program freed. (glibc keeps freed
// memory for later in its arenas, jemalloc in decaying caches; either would
// count as held.)
//   const qint64 before = resident_memory::heldBytes();
//   ... work ...
//   const qint64 grown = resident_memory::heldBytes() - before;

#include <QtGlobal>

namespace resident_memory {

// -1 when /proc/self/statm cannot be read.
qint64 heldBytes();

} // namespace resident_memory
