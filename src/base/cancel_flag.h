#pragma once

// The cancel flag a long read polls: a caller on another thread sets it, the
// read stops at its next check. A null flag is never set.

#include <atomic>

inline bool cancelled(const std::atomic_bool* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}
