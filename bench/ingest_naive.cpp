#include "ingest_naive.h"

#include "geo/geoipcity.h"
#include "ingest/alert_log_parser.h"
#include "ingest/line_splitter.h"
#include "base/log_text_decoder.h"
#include "store/event_writer.h"

#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>

namespace {

// A text value between single quotes, its quotes doubled.
QString quoted(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// A port as its leading number, written unquoted.
QString number(const QString& text)
{
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    return QString::number(ok ? n : 0);
}

} // namespace

NaiveImport naiveStatementAtATimeImport(const QString& log, const QString& store, const QString& programDir)
{
    NaiveImport result;
    QElapsedTimer clock;
    clock.start();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(store).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        result.error = QStringLiteral("%1: %2").arg(store, QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_close(db);
        return result;
    }
    geoipcity geo;
    QFile file(log);
    if (!geo.geoip_open(geoDataFile(programDir), {}, programDir, &result.error) || !file.open(QIODevice::ReadOnly)) {
        if (result.error.isEmpty())
            result.error = log + QStringLiteral(": cannot open");
        sqlite3_close(db);
        return result;
    }

    MinuteHistogram histogram;
    AlertLogParser parser(histogram);
    LogTextDecoder decoder;
    LineSplitter splitter;
    AlertRecord r;
    QString line;
    const auto onLine = [&](QByteArrayView bytes) {
        decoder.decode(bytes, line);
        if (!result.error.isEmpty() || !parser.scanLine(line, r) || r.sip.isEmpty())
            return;
        geo.GeoIP_record_by_addr(r.sip);
        const QString sql = QStringLiteral(
            "insert into log (sip,dip,sport,dport,event,wtime,service_name,protocol,city,country,latitude,"
            "longitude) values(%1,%2,%3,%4,%5,%6,' ',' ',%7,%8,%9,%10)")
                                .arg(quoted(r.sip), quoted(r.dip), number(r.sport), number(r.dport),
                                    quoted(r.wmsg), quoted(r.wtime), quoted(EventWriter::cleanCity(geo.city())),
                                    quoted(geo.country()), quoted(geo.latitude()))
                                .arg(quoted(geo.longtude()));
        char* message = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK)
            result.error = QString::fromUtf8(message);
        else
            ++result.stored;
        sqlite3_free(message);
    };
    while (!file.atEnd() && result.error.isEmpty())
        splitter.feed(file.read(1 << 20), onLine);
    splitter.finish(onLine);
    sqlite3_close(db);
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    return result;
}
