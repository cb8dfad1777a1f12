#pragma once

// A scheduling hint for the thread the operator waits on (the window thread).
//
// Linux's fair scheduler (EEVDF, from 6.6) lets a task that is running finish
// its slice, about 3 ms, before a task that has just woken gets the core. On
// a busy machine (the link's storing thread, a sensor or a benchmark's sender
// on the same two cores) the window thread then waits several milliseconds
// at every wake-up, and a repaint that waits twice misses its frame. A
// thread that asks for short slices is put first when it wakes, and gets no
// more time for it: the same share, in shorter turns.
//
// Kernels before 6.12 ignore the hint; failing to set it changes nothing.

namespace quick_wakeups {

// Asks for short slices for the calling thread (its nice value stays as it
// is). A thread of another policy than the normal one is left alone. False
// when nothing was asked, or the kernel refused.
bool preferForThisThread();

} // namespace quick_wakeups
