// Database rows as a hostile server could send them, through the SQL
// source's conversion: the address numbers through convert_IP (whose text
// must read back as the same number), the time cut and the writer into a
// real event table. Input: the first 8 bytes are also one double for
// convert_IP; then rows cut at '\n', fields at '\t' (event, time stamp,
// source, destination, source port, destination port), as UTF-8.

#include "geo/geoipcity.h"
#include "ingest/sql_import.h"
#include "base/text_rules.h"
#include "store/event_store.h"
#include "store/event_writer.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The number convert_IP's text stands for: its parts, most significant
// first, each a byte.
double readBack(const QString& text)
{
    double value = 0;
    for (QStringView part : QStringView(text).tokenize(u'.')) {
        const uint octet = part.toUInt();
        if (octet > 255 || part.isEmpty())
            std::abort();
        value = value * 256 + octet;
    }
    return value;
}

void checkConvert(double num)
{
    const QString text = convert_IP(num);
    const bool address = std::isfinite(num) && num >= 0 && num <= 4294967295.0 && num == std::floor(num);
    if (text.isEmpty() == address)
        std::abort();
    if (address && (text.count(u'.') > 3 || readBack(text) != num))
        std::abort();
}

EventStore& store()
{
    static QTemporaryDir dir;
    static EventStore store;
    if (!store.isOpen()) {
        QFile schema(QStringLiteral(ORVANTA_FUZZ_SCHEMA));
        const QString path = dir.filePath(QStringLiteral("log.db"));
        if (!schema.open(QIODevice::ReadOnly)
            || !EventStore::createFromSchema(path, QString::fromUtf8(schema.readAll())) || !store.open(path))
            std::abort();
    }
    return store;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= sizeof(double)) {
        double num;
        std::memcpy(&num, data, sizeof num);
        checkConvert(num);
    }

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    SnortTable table = newSnortDayTable();
    int n = 0;
    for (QStringView line : QStringView(text).tokenize(u'\n')) {
        if (n + 1 >= table.rows())
            break;
        ++n;
        int column = 0;
        for (QStringView field : line.tokenize(u'\t')) {
            if (column == 6)
                break;
            table.set(column++, n, field.toString());
        }
        for (; column < 6; ++column)
            table.set(column, n, QStringLiteral("-"));
        checkConvert(text_rules::val(table.at(2, n).toString()));
    }

    EventStore& events = store();
    geoipcity geo; // not opened: every source has no location
    EventWriter writer(events, geo);
    LogImportResult result;
    QString error;
    if (!events.begin(&error) || !storeSnortRows(table, n, writer, result, &error))
        std::abort();
    qint64 rows = -1;
    events.query(QStringLiteral("select count(*) from log"), {},
        [&](const QVariantList& r) { rows = r.value(0).toLongLong(); });
    events.rollback();
    const ReadCounts& c = result.counts;
    if (c.found != n || c.stored + c.skipped() != c.found || c.stored != rows
        || c.stored != writer.rowsStored() || c.notInChart > c.stored || result.histogram.total() > n)
        std::abort();
    return 0;
}
