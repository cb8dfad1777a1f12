// Arbitrary UTF-16 text (surrogates and NULs included) straight into the line
// scanner, line after line, and arbitrary bytes through the decoder, whose
// output never has more characters than the input has bytes.

#include "ingest/alert_log_parser.h"
#include "base/log_text_decoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LogTextDecoder decoder;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (decoder.decode(bytes).size() > bytes.size())
        std::abort();

    MinuteHistogram histogram;
    AlertLogParser parser(histogram);
    AlertRecord r;
    const auto* units = reinterpret_cast<const char16_t*>(data);
    const QStringView text(units, qsizetype(size / 2));
    // Lines are cut at U+000A so one input exercises state across lines.
    for (QStringView line : text.tokenize(u'\n', Qt::KeepEmptyParts))
        parser.scanLine(line, r);
    while (parser.finish(r)) {
    }
    if (histogram.total() < 0)
        std::abort();
    return 0;
}
