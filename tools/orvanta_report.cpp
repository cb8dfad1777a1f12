// orvanta-report STORE --csv FILE
// Writes the report CSV of an event store file (the four count reports and
// the hour-of-day counts, CP932 with CR LF) exactly as the console's
// "レポートCSV保存" does, for a report made by a scheduled job. The store is
// only read (it may lie in a folder the job cannot write to). FILE is
// replaced only once it is complete (in place where no temporary file can be
// made beside it) and never when it is a FIFO, a device or a folder. When the
// hours cover only the first 1,000 stored alerts, a line on standard error
// says so. Exit status 0 on success, 1 on failure, 2 on misuse.

#include "store/event_store.h"
#include "view/report_csv.h"
#include "view/report_table.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: orvanta-report STORE --csv FILE\n");
    return 2;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "orvanta-report: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || args[2] != QLatin1String("--csv"))
        return usage();
    const QString storePath = QFileInfo(args[1]).absoluteFilePath();
    const QString csvPath = QFileInfo(args[3]).absoluteFilePath();

    if (!QFileInfo(storePath).isFile())
        return fail(QStringLiteral("イベント表のファイル %1 がありません。").arg(storePath));
    EventStore store;
    QString error;
    if (!store.openForReading(storePath, &error))
        return fail(error);
    ReportTable table;
    table.fill();
    QString note;
    if (!write_report_csv(store, table, csvPath, &error, &note))
        return fail(error);
    if (!note.isEmpty())
        std::fprintf(stderr, "orvanta-report: %s\n", qPrintable(note));
    return 0;
}
