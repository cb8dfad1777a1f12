#include "view/report_csv.h"

#include "base/ansi_text.h"
#include "store/event_store.h"
#include "view/report_query.h"

#include <QDir>
#include <QSaveFile>

namespace report_csv {

namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

QString signedNumber(const QString& digits, bool negative)
{
    return (negative ? QStringLiteral("-") : QStringLiteral(" ")) + digits + QStringLiteral(" ");
}

// CP932 bytes of a line; characters without a CP932 form become "?", as the
// platform's own conversion does.
QByteArray toCp932(const QString& text)
{
    if (std::optional<QByteArray> bytes = ansi_text::encode(text))
        return *bytes;
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype width = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const std::optional<QByteArray> one = ansi_text::encode(text.mid(i, width));
        out += one ? *one : QByteArrayLiteral("?");
        i += width - 1;
    }
    return out;
}

void writeLine(QByteArray& out, const QString& line)
{
    out += toCp932(line);
    out += kLineEnd;
}

} // namespace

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

std::optional<QByteArray> reportCsvBytes(EventStore& store, const ReportTable& table, QString* error)
{
    QByteArray out;
    for (int k = 1; k <= 4; ++k) {
        const ReportDefinition& report = table.report(k);
        writeLine(out, report.exportCaption);
        const bool ok = store.query(report.statement, {}, [&](const QVariantList& row) {
            QString line;
            for (int j = 0; j < report.columns; ++j)
                line += printValue(row.value(j)) + QLatin1Char(',');
            writeLine(out, line);
        }, error);
        if (!ok)
            return std::nullopt;
    }

    const ReportDefinition& hourReport = table.report(5);
    writeLine(out, hourReport.exportCaption);
    report_query::HourCounts hours;
    const bool ok = store.query(hourReport.statement, {}, [&](const QVariantList& row) {
        report_query::countHour(hours, report_query::fieldText(row.value(0)));
    }, error);
    if (!ok)
        return std::nullopt;
    for (int hour = 0; hour < 24; ++hour) {
        // A counter that never counted is empty, and an empty value prints as nothing.
        const qint64 count = hours.counts[size_t(hour)];
        writeLine(out, (count > 0 ? printValue(QVariant(qlonglong(count))) : QString()) + QLatin1Char(',')
                           + printValue(QVariant(qlonglong(hour))));
    }
    return out;
}

} // namespace report_csv

bool write_report_csv(EventStore& store, const ReportTable& table, const QString& fileName, QString* error)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    QString why;
    const std::optional<QByteArray> bytes = report_csv::reportCsvBytes(store, table, &why);
    if (!bytes) {
        if (error)
            *error = QStringLiteral("レポートを作れないため、%1 に書き出せませんでした。(%2)").arg(shown, why);
        return false;
    }
    QSaveFile file(fileName);
    // Without this the file would be written in place where no temporary
    // file can be made beside it (e.g. a folder without the right to create).
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1 に書き出せませんでした。(%2)").arg(shown, file.errorString());
        return false;
    }
    return true;
}
