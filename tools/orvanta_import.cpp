// orvanta-import [--format F] LOG STORE
// orvanta-import --dsn NAME --date YYYY-MM-DD STORE
// Imports an alert log (Snort's full alert text, alert_fast, Suricata EVE
// JSON or Snort 3 alert_json, recognised from its first lines unless --format
// auto|full|fast|eve|snort3json fixes it), or one day of Snort's SQL
// output database through the ODBC data source NAME, into an event store
// file, as the console's import does: the store's table log is replaced in one
// transaction, and each source address is geolocated with the geo database in
// the current directory (geoipcity-532.dat, else GeoLite2-City.mmdb) and
// country.txt from the program folder. A STORE that does not exist is created
// from the built-in schema. Exit status 0 on success, 1 on failure, 2 on misuse.
// The SQL source's password comes from the environment variable
// ORVANTA_SQL_PASSWORD (the data source keeps none); unset, the data source's
// own settings apply, and so does the data source's own password when its
// odbc.ini entry holds one. A server that does not answer ends the read with
// a message: 15 s to connect and log in, 5 minutes for each exchange of the
// day's query.

#include "ingest/import_cycle_summary.h"
#include "ingest/log_import.h"
#include "ingest/sql_import.h"
#include "store/event_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "orvanta-import: %s\n", qPrintable(message));
    return 1;
}

bool ensureStore(const QString& path, QString* error)
{
    if (QFileInfo::exists(path))
        return true;
    QFile schema(QStringLiteral(":/schema/log.sql"));
    if (!schema.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("イベント表のひな形（組み込みのスキーマ）がありません。");
        return false;
    }
    return EventStore::createFromSchema(path, QString::fromUtf8(schema.readAll()), error);
}

// A log that got shorter while it was read: said on stderr, and counted.
void reportShrink(const LogImportResult& result, const QString& log)
{
    if (!result.logShrank())
        return;
    std::fprintf(stderr, "orvanta-import: %s\n", qPrintable(logShrankMessage(result, log)));
    std::printf("log shrank while read: %lld of %lld bytes read\n", static_cast<long long>(result.bytesRead),
        static_cast<long long>(result.bytesAtOpen));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString format = QStringLiteral("auto");
    if (args.size() > 2 && args[1] == QLatin1String("--format")) {
        format = args[2];
        args.remove(1, 2);
    }
    const bool sql = args.size() == 6 && args[1] == QLatin1String("--dsn") && args[3] == QLatin1String("--date");
    if (args.size() != 3 && !sql) {
        std::fprintf(stderr, "使い方: orvanta-import [--format auto|full|fast|eve|snort3json] ログ イベント表のファイル\n"
                             "       orvanta-import --dsn データソース名 --date YYYY-MM-DD イベント表のファイル\n");
        return 2;
    }
    const QString log = sql ? QString() : QFileInfo(args[1]).absoluteFilePath();
    const QString store = QFileInfo(args.last()).absoluteFilePath();

    QString error;
    const bool created = !QFileInfo::exists(store);
    if (!ensureStore(store, &error))
        return fail(error);

    LogImportRequest request;
    request.workingFile = log;
    request.programDir = QCoreApplication::applicationDirPath();
    request.storePath = store;
    request.geoFolder = QDir::currentPath();
    request.logFormat = format;
    const LogImportResult result = sql
        ? importSnortDay({args[2], args[4], qEnvironmentVariable("ORVANTA_SQL_PASSWORD"), request.programDir, store, request.geoFolder, true})
        : importAlertLog(request);
    if (!result.ok) {
        // A store made for this run and left empty is of no use to anyone.
        if (created)
            for (const QString& file : { store, store + "-wal", store + "-shm" })
                QFile::remove(file);
        return fail(result.error);
    }

    std::printf("alerts stored: %lld\n", static_cast<long long>(result.alertsStored));
    std::printf(
        "address lines skipped (empty source): %lld\n", static_cast<long long>(result.skippedEmptySource));
    if (result.linesCut > 0)
        std::printf("overlong lines cut at 64 KiB: %lld\n", static_cast<long long>(result.linesCut));
    reportShrink(result, log);
    std::printf("time: %.3f s\n", result.seconds);
    std::printf("%s\n", readSummaryText(result.counts).toUtf8().constData());
    return 0;
}
