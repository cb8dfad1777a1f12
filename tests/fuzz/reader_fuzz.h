#pragma once

// One reader of a log format on arbitrary bytes, as the import reads a file:
// cut into blocks of a size the first byte picks, split into lines, each
// line read. Checks what every record must hold whatever the input: a source
// that is empty or an address (a "." or a ":"), a wall time that is empty
// or "MM/DD-hh:mm:ss", an event text with its blanks, and a histogram that
// counted no more alerts than were read.

#include "base/stamp_clock.h"
#include "ingest/line_splitter.h"
#include "ingest/log_format.h"

#include <QTimeZone>

#include <cstdint>
#include <cstdlib>

inline int fuzzReader(LogFormat format, const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype block = 1 + data[0] % 64;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    MinuteHistogram histogram;
    StampClock clock(QTimeZone("Asia/Tokyo"), 1796000000000000);
    const std::unique_ptr<AlertReader> reader = makeAlertReader(format, histogram, &clock);
    LineSplitter splitter(4096);
    AlertRecord r;
    qint64 records = 0;
    const auto check = [&] {
        ++records;
        if (!r.sip.isEmpty() && !r.sip.contains(u'.') && !r.sip.contains(u':'))
            std::abort();
        if (!r.wtime.isEmpty() && (r.wtime.size() != 14 || r.wtime[5] != u'-'))
            std::abort();
        if (r.wmsg.size() < 2 || !r.wmsg.startsWith(u' ') || !r.wmsg.endsWith(u' '))
            std::abort();
    };
    const auto onLine = [&](QByteArrayView line) {
        if (reader->readLine(line, r))
            check();
    };
    for (qsizetype at = 0; at < bytes.size(); at += block)
        splitter.feed(bytes.sliced(at, std::min(block, bytes.size() - at)), onLine);
    splitter.finish(onLine);
    while (reader->finish(r))
        check();
    if (histogram.total() > records)
        std::abort();
    return 0;
}
