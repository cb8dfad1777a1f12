#pragma once

// Settings SQLite takes only before its first connection opens. Every place
// that opens a connection calls configure() first; later calls do nothing.
namespace sqlite_library {

void configure();

} // namespace sqlite_library
