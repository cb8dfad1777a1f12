#include "view/report_table.h"

void ReportTable::fill()
{
    m_reports = {};
    m_reports[1] = { QStringLiteral("イベント"), 2,
                     QStringLiteral("select count(*) as [数] , event as [イベント] from log group by event"),
                     QStringLiteral("イベント") };
    m_reports[2] = { QStringLiteral("ホスト"), 4,
                     QStringLiteral("select count(*) as [数], sip,city,country from log group by sip,city,country"),
                     QStringLiteral("クラッカーIP") };
    m_reports[3] = { QStringLiteral("ポート"), 2,
                     QStringLiteral("select count(*) as [数], dport as [ポート]  from log group by dport"),
                     QStringLiteral("ポート") };
    m_reports[4] = { QStringLiteral("国"), 2,
                     QStringLiteral("select count(*) as [数], country  as [国] from log group by country"),
                     QStringLiteral("国") };
    m_reports[5] = { QStringLiteral("24時間頻度"), 1, QStringLiteral("select  [wtime] from log order by rowid limit %1 ").arg(kHourSample),
                     QStringLiteral("２４時間別") };
    m_gridWidth = kGridWidth;
}

const ReportDefinition& ReportTable::report(int number) const
{
    static const ReportDefinition empty;
    return (number >= 0 && number < kSlots) ? m_reports[size_t(number)] : empty;
}

QString reportIconFile(int index, bool selected)
{
    static const char* const names[] = { "event", "host", "port", "country", "time" };
    if (index < 0 || index > 4)
        return {};
    return QStringLiteral("images/%1%2.gif").arg(QLatin1String(names[index]), selected ? QStringLiteral("2") : QString());
}
