#include "base/quick_wakeups.h"

#include <cerrno>
#include <cstdint>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel's struct sched_attr (glibc 2.36 has no wrapper for it).
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime; // for a fair task: the slice it asks for, in ns
    std::uint64_t deadline;
    std::uint64_t period;
};

constexpr std::uint32_t kSchedOther = 0;
// Short enough to be put first at a wake-up, long enough for a turn of the
// event loop's small jobs (the kernel accepts 0.1 ms to 100 ms).
constexpr std::uint64_t kSliceNs = 500000;

} // namespace

namespace quick_wakeups {

bool preferForThisThread()
{
#ifdef SYS_sched_setattr
    // Only a thread of the normal policy is changed: one started as batch,
    // idle or real-time work keeps what it was given.
    if (::sched_getscheduler(0) != kSchedOther)
        return false;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0); // this thread's, on Linux
    if (nice == -1 && errno != 0)
        return false;
    SchedAttr attr {};
    attr.size = sizeof attr;
    attr.policy = kSchedOther;
    attr.nice = nice;
    attr.runtime = kSliceNs;
    return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
#else
    return false;
#endif
}

} // namespace quick_wakeups
