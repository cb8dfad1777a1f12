#include "store/sqlite_library.h"

#include <sqlite3.h>

namespace sqlite_library {

void configure()
{
    static const bool configured = [] {
        // Nothing here reads SQLite's memory figures, and keeping them takes a
        // global lock for every allocation of every thread. Refused (and
        // harmless) when the library is already initialised.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

} // namespace sqlite_library
