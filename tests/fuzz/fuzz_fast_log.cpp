// Arbitrary bytes as an alert_fast log (see reader_fuzz.h).

#include "reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzReader(LogFormat::Fast, data, size);
}
