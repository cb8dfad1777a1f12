// Arbitrary bytes as an alert log: cut into blocks, split into lines, decoded
// and scanned, as the import reads a file. Checks that skipping lines without
// a marker (as the import does, unless a line is held) gives the very records
// a full scan gives, and that every record's source is empty, holds a dot
// (IPv4) or a colon (IPv6).

#include "ingest/alert_log_parser.h"
#include "ingest/line_splitter.h"
#include "base/log_text_decoder.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

QStringList scanAll(QByteArrayView bytes, qsizetype block, bool skipUnmarked, MinuteHistogram& histogram)
{
    LineSplitter splitter(4096);
    LogTextDecoder decoder;
    AlertLogParser parser(histogram);
    AlertRecord r;
    QString line;
    QStringList out;
    const auto take = [&] {
        if (!r.sip.isEmpty() && !r.sip.contains(u'.') && !r.sip.contains(u':'))
            std::abort();
        out << QStringList { r.sip, r.sport, r.dip, r.dport, r.wmsg, r.wtime }.join(u'\x1f');
    };
    const auto onLine = [&](QByteArrayView raw) {
        if (skipUnmarked && !AlertLogParser::mayMatter(raw) && !parser.holding())
            return;
        decoder.decode(raw, line);
        if (parser.scanLine(line, r))
            take();
    };
    for (qsizetype at = 0; at < bytes.size(); at += block)
        splitter.feed(bytes.sliced(at, std::min(block, bytes.size() - at)), onLine);
    splitter.finish(onLine);
    while (parser.finish(r))
        take();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the block size, so line ends fall across blocks.
    const qsizetype block = 1 + data[0] % 64;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    MinuteHistogram all, skipped;
    const QStringList full = scanAll(bytes, block, false, all);
    if (scanAll(bytes, bytes.size() + 1, true, skipped) != full)
        std::abort();
    if (all.total() != skipped.total() || all.lastAlertDate() != skipped.lastAlertDate())
        std::abort();
    return 0;
}
