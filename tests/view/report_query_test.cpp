#include "view/event_drill_down.h"
#include "view/report_query.h"
#include "view_fixture.h"

#include <gtest/gtest.h>

namespace {

using report_query::ReportRows;

ReportTable filledTable()
{
    ReportTable table;
    table.fill();
    return table;
}

ReportRows report(EventStore& store, int number)
{
    const ReportTable table = filledTable();
    ReportRows rows;
    QString error;
    EXPECT_TRUE(report_query::runReport(store, table, number, &rows, &error)) << error.toStdString();
    return rows;
}

std::vector<QStringList> detail(EventStore& store, int number, const QString& key)
{
    std::vector<QStringList> rows;
    QString error;
    EXPECT_TRUE(report_query::runEventDetail(store, number, key, &rows, &error)) << error.toStdString();
    return rows;
}

struct Repeat {
    viewtest::StoreFixture& db;
    void operator()(int times, const QString& sip, const QString& event, const QString& country, int dport = 80,
                    const QString& wtime = QStringLiteral("12/05-10:00:00"), const QString& city = QString())
    {
        for (int i = 0; i < times; ++i)
            db.insert(sip, event, wtime, city, country, QStringLiteral("1.5"), QStringLiteral("2.5"), dport);
    }
};

} // namespace

TEST(HourOfTimeStamp, ReadsTheHourOfBothStoredForms)
{
    const struct {
        const char* stamp;
        int hour;
    } cases[] = {
        { "12/05-14:23:45", 14 }, // alert log: after the first "-"
        { "14:59:01", 14 },       // SQL source: no "-", the first two characters
        { "12/05-00:00:00", 0 },
        { "12/05-23:59:59", 23 },
        { "12/05-xx:10:00", 0 },  // an hour part that is no number counts as 0
        { "", 0 },
        { "12/05-99:00:00", 99 }, // outside the day: the caller does not count it
    };
    for (const auto& c : cases)
        EXPECT_EQ(report_query::hourOfTimeStamp(QString::fromLatin1(c.stamp)), c.hour) << c.stamp;

    report_query::HourCounts hours;
    report_query::countHour(hours, u"12/05-99:00:00");
    report_query::countHour(hours, u"12/05-14:23:45");
    EXPECT_EQ(hours.counts[14], 1);
    EXPECT_EQ(hours.uncounted, 1);
}

TEST(Reports, CountsComeLargestFirstWithTheirKeys)
{
    viewtest::StoreFixture db;
    Repeat add { db };
    add(5, QStringLiteral("192.0.2.1"), QStringLiteral("five"), QStringLiteral("JP"));
    add(40, QStringLiteral("192.0.2.2"), QStringLiteral("forty"), QStringLiteral("JP"));
    add(12, QStringLiteral("192.0.2.3"), QStringLiteral("it's twelve"), QStringLiteral("A2"));

    const ReportRows events = report(db.store, 1);
    ASSERT_EQ(events.rows.size(), 3u);
    EXPECT_EQ(events.columns, 2);
    const qlonglong counts[] = { 40, 12, 5 };
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(events.rows[i].count, counts[i]);
    EXPECT_EQ(events.rows[1].texts.value(1), QStringLiteral("it's twelve"));

    const ReportRows countries = report(db.store, 4);
    ASSERT_EQ(countries.rows.size(), 2u);
    EXPECT_EQ(countries.rows[0].count, 45);
    EXPECT_EQ(countries.rows[0].texts, (QStringList { "45", "JP" }));
    EXPECT_EQ(countries.rows[1].texts.value(1), QStringLiteral("A2"));
}

TEST(Reports, HostReportKeepsOneRowPerAddressCityAndCountry)
{
    viewtest::StoreFixture db;
    Repeat add { db };
    add(2, QStringLiteral("2001:db8::1"), QStringLiteral("e"), QStringLiteral("JP"), 80, QStringLiteral("12/05-10:00:00"),
        QStringLiteral("Tokyo"));
    add(1, QStringLiteral("2001:db8::1"), QStringLiteral("e"), QStringLiteral("JP"), 80, QStringLiteral("12/05-10:00:00"),
        QStringLiteral("Osaka"));
    const ReportRows hosts = report(db.store, 2);
    ASSERT_EQ(hosts.rows.size(), 2u);
    EXPECT_EQ(hosts.columns, 4);
    EXPECT_EQ(hosts.rows[0].texts, (QStringList { "2", "2001:db8::1", "Tokyo", "JP" }));
    EXPECT_EQ(hosts.rows[1].texts.value(2), QStringLiteral("Osaka"));
}

TEST(Reports, EqualCountsKeepTheQueryOrderAndRepeatedTextsStayWithTheirRows)
{
    viewtest::StoreFixture db;
    Repeat add { db };
    const QString wtime = QStringLiteral("12/05-10:00:00");
    add(1, QStringLiteral("192.0.2.7"), QStringLiteral("e"), QStringLiteral("JP"), 80, wtime, QStringLiteral("Tokyo"));
    add(3, QStringLiteral("192.0.2.9"), QStringLiteral("e"), QStringLiteral("US"), 80, wtime, QStringLiteral("Austin"));
    add(1, QStringLiteral("192.0.2.5"), QStringLiteral("e"), QStringLiteral("JP"), 80, wtime, QStringLiteral("Tokyo"));
    add(1, QStringLiteral("192.0.2.6"), QStringLiteral("e"), {}, 80, wtime, QStringLiteral("Tokyo"));
    add(3, QStringLiteral("192.0.2.1"), QStringLiteral("e"), QStringLiteral("JP"), 80, wtime, QStringLiteral("Osaka"));

    // The query groups in address order; rows of equal count stay in it.
    const ReportRows hosts = report(db.store, 2);
    const std::vector<QStringList> expected { { "3", "192.0.2.1", "Osaka", "JP" },
                                              { "3", "192.0.2.9", "Austin", "US" },
                                              { "1", "192.0.2.5", "Tokyo", "JP" },
                                              { "1", "192.0.2.6", "Tokyo", "" },
                                              { "1", "192.0.2.7", "Tokyo", "JP" } };
    ASSERT_EQ(hosts.rows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(hosts.rows[i].texts, expected[i]) << i;
        EXPECT_EQ(hosts.rows[i].count, expected[i][0].toLongLong()) << i;
    }
}

TEST(Reports, HourReportCountsBothTimeFormsUnderTheirHour)
{
    viewtest::StoreFixture db;
    db.insert(QStringLiteral("192.0.2.1"), QStringLiteral("e"), QStringLiteral("12/05-14:23:45"), {}, {}, {}, {});
    db.insert(QStringLiteral("192.0.2.1"), QStringLiteral("e"), QStringLiteral("14:59:01"), {}, {}, {}, {});
    const ReportRows hours = report(db.store, 5);
    EXPECT_TRUE(hours.rows.empty());
    for (int h = 0; h < 24; ++h)
        EXPECT_EQ(hours.hours.counts[size_t(h)], h == 14 ? 2 : 0) << h;
}

TEST(Reports, HourReportCountsTheFirstThousandAlertsInStoredOrder)
{
    viewtest::StoreFixture db;
    ASSERT_TRUE(db.store.begin());
    // The first 1,000 stored at 10 o'clock on a high port, then 200 at 3
    // o'clock on a low port: an index in port order would read those first.
    Repeat add { db };
    add(1000, QStringLiteral("192.0.2.1"), QStringLiteral("web"), QStringLiteral("JP"), 8080);
    add(200, QStringLiteral("192.0.2.2"), QStringLiteral("ssh"), QStringLiteral("JP"), 22,
        QStringLiteral("12/05-03:00:00"));
    ASSERT_TRUE(db.store.commit());

    const ReportRows hours = report(db.store, 5);
    EXPECT_EQ(hours.hours.counts[10], 1000);
    EXPECT_EQ(hours.hours.counts[3], 0);
    EXPECT_EQ(hours.alertsInTable, 1200);
    EXPECT_EQ(report_query::hourSampleNote(hours.alertsInTable),
              QStringLiteral("時間別は記録順で先頭の 1,000 件だけを数えています（全 1,200 件）。"));
    EXPECT_TRUE(report_query::hourSampleNote(1000).isEmpty());
}

TEST(EventDetail, ListsTheAlertsBehindAReportRowUnderTheirHeaders)
{
    viewtest::StoreFixture db;
    db.insert(QStringLiteral("192.0.2.9"), QStringLiteral("it's odd"), QStringLiteral("12/05-09:00:00"),
              QStringLiteral("Tokyo"), QStringLiteral("JP"), QStringLiteral("35.6"), QStringLiteral("139.7"), 8080);
    const std::vector<QStringList> rows = detail(db.store, 1, QStringLiteral("it's odd"));
    ASSERT_EQ(rows.size(), 1u);
    // sip, dip, sport, dport, event, wtime, service_name, protocol, 国, 市, 緯度, 経度
    EXPECT_EQ(rows[0], (QStringList { "192.0.2.9", "10.0.0.1", "1024", "8080", "it's odd", "12/05-09:00:00", "", "",
                                      "JP", "Tokyo", "35.6", "139.7" }));
}

TEST(EventDetail, PortsHostsAndHoursSelectTheirAlerts)
{
    viewtest::StoreFixture db;
    ASSERT_TRUE(db.store.begin());
    // 1,005 alerts on port 80 at rising times: the list shows the newest 1,000.
    for (int i = 0; i < 1005; ++i)
        db.insert(QStringLiteral("192.0.2.1"), QStringLiteral("web"),
                  QStringLiteral("12/05-10:%1:%2").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
                  {}, {}, {}, {}, 80);
    db.insert(QStringLiteral("2001:db8::1"), QStringLiteral("ssh"), QStringLiteral("12/14-09:00:00"), {}, {}, {}, {}, 22);
    db.insert(QStringLiteral("192.0.2.2"), QStringLiteral("ssh"), QStringLiteral("14:59:01"), {}, {}, {}, {}, 22);
    db.insert(QStringLiteral("192.0.2.3"), QStringLiteral("ssh"), QStringLiteral("12/05-14:23:45"), {}, {}, {}, {}, 22);
    ASSERT_TRUE(db.store.commit());

    const std::vector<QStringList> web = detail(db.store, 3, QStringLiteral("80"));
    ASSERT_EQ(web.size(), 1000u);
    EXPECT_EQ(web.front()[5], QStringLiteral("12/05-10:16:44")); // newest first
    EXPECT_EQ(web.back()[5], QStringLiteral("12/05-10:00:05"));

    const std::vector<QStringList> host = detail(db.store, 2, QStringLiteral("2001:db8::1"));
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0][3], QStringLiteral("22"));

    // Hour 14 in either time form; the day 14 of 12/14-09:00:00 is no hour.
    QStringList sources;
    for (const QStringList& row : detail(db.store, 5, QStringLiteral("14")))
        sources << row[0];
    sources.sort();
    EXPECT_EQ(sources, (QStringList { "192.0.2.2", "192.0.2.3" }));

    // An empty hour, or a port that is no number, lists nothing.
    EXPECT_TRUE(detail(db.store, 5, QString()).empty());
    EXPECT_TRUE(detail(db.store, 3, QStringLiteral("80 or 1=1")).empty());
}

TEST(EventDetail, AnEmptyKeyListsTheAlertsWithoutThatField)
{
    viewtest::StoreFixture db;
    db.insert(QStringLiteral("192.0.2.1"), QStringLiteral("web"), QStringLiteral("12/05-10:00:00"), {},
              QStringLiteral("JP"), {}, {});
    // One alert with an empty text in every keyed field, one with NULLs:
    // the report shows both as an empty key.
    ASSERT_TRUE(db.store.exec(QStringLiteral(
        "insert into log (sip, dport, event, wtime, country) values ('', '', '', '12/05-11:00:00', '')")));
    ASSERT_TRUE(db.store.exec(QStringLiteral("insert into log (wtime) values ('12/05-12:00:00')")));
    for (int number = 1; number <= 4; ++number) {
        QStringList times;
        for (const QStringList& row : detail(db.store, number, QString()))
            times << row[5];
        EXPECT_EQ(times, (QStringList { "12/05-12:00:00", "12/05-11:00:00" })) << number;
    }
}

TEST(FlagPicture, MatchesTheCodeWhateverTheLetterCase)
{
    QTemporaryDir dir;
    testsupport::writeFile(dir.filePath(QStringLiteral("images/flags/jp.gif")), "GIF89a");
    testsupport::writeFile(dir.filePath(QStringLiteral("x.gif")), "GIF89a");
    EXPECT_EQ(report_query::flagPictureFile(dir.path(), QStringLiteral("JP")),
              dir.filePath(QStringLiteral("images/flags/jp.gif")));
    EXPECT_TRUE(report_query::flagPictureFile(dir.path(), QStringLiteral("US")).isEmpty());
    EXPECT_TRUE(report_query::flagPictureFile(dir.path(), QStringLiteral("../../x")).isEmpty());
    for (const char* code : { "", " ", "A2", "unknown" })
        EXPECT_FALSE(report_query::showsFlag(QString::fromLatin1(code))) << code;
    EXPECT_TRUE(report_query::showsFlag(QStringLiteral("JP")));
}

TEST(DrillDown, CountsTheEventsMinutesAndPlacesItsAlerts)
{
    viewtest::StoreFixture db;
    // Two alerts of the event from a source the geo data had no place for.
    for (int k = 0; k < 2; ++k)
        db.insert(QStringLiteral("10.0.0.9"), QStringLiteral("it's bad"), QStringLiteral("12/05-15:00:00"), {}, {}, {},
                  {});
    db.insert(QStringLiteral("192.0.2.1"), QStringLiteral("it's bad"), QStringLiteral("12/05-14:23:01"), {}, {},
              QStringLiteral("35.5"), QStringLiteral("139.5"));
    db.insert(QStringLiteral("192.0.2.1"), QStringLiteral("it's bad"), QStringLiteral("14:23:45"), {}, {},
              QStringLiteral("35.5"), QStringLiteral("139.5"));
    db.insert(QStringLiteral("192.0.2.2"), QStringLiteral("other"), QStringLiteral("12/05-01:00:00"), {}, {}, {}, {});

    MinuteHistogram histogram;
    histogram.count(1, 0);
    histogram.setLastAlertDate(QStringLiteral("12/05"));
    PointList points;
    DrillDownResult result = drill_down(db.store, QStringLiteral("it's bad"), histogram, points, Qt::red);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(histogram.at(863), 2);
    EXPECT_EQ(histogram.at(60), 0);
    EXPECT_EQ(histogram.at(900), 2);
    EXPECT_EQ(histogram.total(), 4);
    EXPECT_EQ(histogram.lastAlertDate(), QStringLiteral("14:23:45"));
    ASSERT_EQ(points.count(), 2);
    EXPECT_DOUBLE_EQ(points.at(2).latitude, 35.5);
    EXPECT_EQ(points.at(1).colour, QColor(Qt::red).rgb());
    // Counted for the map's caption instead of drawn at 0°N 0°E.
    EXPECT_EQ(result.locations.unlocatedRows, 2);
    EXPECT_EQ(result.locations.unlocatedAddresses, 1);

    // An empty row: nothing counted, no points, the last alert date stays.
    result = drill_down(db.store, QString(), histogram, points, Qt::red);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(histogram.total(), 0);
    EXPECT_EQ(points.count(), 0);
    EXPECT_EQ(histogram.lastAlertDate(), QStringLiteral("14:23:45"));
    EXPECT_EQ(minuteOfTimeStamp(u"12/05-14:23:45"), minuteOfTimeStamp(u"14:23:45"));
}
