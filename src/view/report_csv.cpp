#include "view/report_csv.h"

#include "base/ansi_text.h"
#include "store/event_store.h"
#include "view/export_files.h"
#include "view/report_query.h"

#include <QDir>

namespace report_csv {

namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

QString signedNumber(const QString& digits, bool negative)
{
    return (negative ? QStringLiteral("-") : QStringLiteral(" ")) + digits + QStringLiteral(" ");
}

void writeLine(QByteArray& out, const QString& line)
{
    out += ansi_text::encodeClosest(line);
    out += kLineEnd;
}

} // namespace

QString csvField(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return printValue(value);
    QString text = value.toString();
    text.remove(QChar(u'\0'));
    static const QString formulaStarts = QStringLiteral("=+-@");
    if (!text.isEmpty() && formulaStarts.contains(text.front()))
        text.prepend(QLatin1Char('\''));
    const bool splits = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('\r'))
        || text.contains(QLatin1Char('\n')) || text.startsWith(QLatin1Char('"'));
    if (!splits)
        return text;
    text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString printValue(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("Null");
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short: {
        const qlonglong n = value.toLongLong();
        return signedNumber(QString::number(n < 0 ? -n : n), n < 0);
    }
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return signedNumber(QString::number(value.toULongLong()), false);
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        QString digits = QString::number(d < 0 ? -d : d, 'g', 15);
        // A fraction below 1 is printed without its leading zero (" .5 ").
        if (digits.startsWith(QStringLiteral("0.")))
            digits.remove(0, 1);
        return signedNumber(digits, d < 0);
    }
    default:
        return value.toString();
    }
}

std::optional<QByteArray> reportCsvBytes(EventStore& store, const ReportTable& table, QString* error, QString* hourNote)
{
    QByteArray out;
    for (int k = 1; k <= 4; ++k) {
        const ReportDefinition& report = table.report(k);
        writeLine(out, report.exportCaption);
        const bool ok = store.query(report.statement, {}, [&](const QVariantList& row) {
            QString line;
            for (int j = 0; j < report.columns; ++j)
                line += csvField(row.value(j)) + QLatin1Char(',');
            writeLine(out, line);
        }, error);
        if (!ok)
            return std::nullopt;
    }

    writeLine(out, table.report(ReportTable::kLastReport).exportCaption);
    report_query::ReportRows hourReport;
    if (!report_query::runReport(store, table, ReportTable::kLastReport, &hourReport, error))
        return std::nullopt;
    const report_query::HourCounts& hours = hourReport.hours;
    for (int hour = 0; hour < 24; ++hour) {
        // A counter that never counted is empty, and an empty value prints as nothing.
        const qint64 count = hours.counts[size_t(hour)];
        writeLine(out, (count > 0 ? printValue(QVariant(qlonglong(count))) : QString()) + QLatin1Char(',')
                           + printValue(QVariant(qlonglong(hour))));
    }
    const QString note = report_query::hourSampleNote(hourReport.alertsInTable);
    if (!note.isEmpty())
        writeLine(out, note);
    if (hourNote)
        *hourNote = note;
    return out;
}

} // namespace report_csv

bool write_report_csv(
    EventStore& store, const ReportTable& table, const QString& fileName, QString* error, QString* hourNote)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    QString why;
    const std::optional<QByteArray> bytes = report_csv::reportCsvBytes(store, table, &why, hourNote);
    if (!bytes) {
        if (error)
            *error = QStringLiteral("レポートを作れないため、%1 に書き出せませんでした。(%2)").arg(shown, why);
        return false;
    }
    return export_files::replaceFileWith(fileName, *bytes, error);
}
