#include "base/resident_memory.h"

#include <QFile>
#include <QList>

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

namespace resident_memory {

namespace {

// Returns the freed memory the allocator keeps: glibc's arenas, and
// jemalloc's caches when the program runs on it (found by its control
// function, so this builds and runs with either).
void returnFreedMemory()
{
    ::malloc_trim(0);
    using Mallctl = int (*)(const char*, void*, size_t*, void*, size_t);
    if (const auto mallctl = reinterpret_cast<Mallctl>(::dlsym(RTLD_DEFAULT, "mallctl")))
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0); // 4096: every arena
}

} // namespace

qint64 heldBytes()
{
    returnFreedMemory();
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

} // namespace resident_memory
