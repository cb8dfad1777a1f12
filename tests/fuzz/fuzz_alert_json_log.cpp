// Arbitrary bytes as a Snort 3 alert_json log (see reader_fuzz.h).

#include "reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzReader(LogFormat::Snort3Json, data, size);
}
