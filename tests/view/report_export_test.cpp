#include "view/export_files.h"
#include "view/picture_canvas.h"
#include "view/report_csv.h"
#include "view/report_query.h"
#include "view_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ReportTable filledTable()
{
    ReportTable table;
    table.fill();
    return table;
}

} // namespace

TEST(ReportCsv, EmptyTableGivesTheCaptionsAndTwentyFourEmptyHours)
{
    viewtest::StoreFixture db;
    const QString path = db.dir.filePath(QStringLiteral("20040512.csv"));
    QString error;
    ASSERT_TRUE(write_report_csv(db.store, filledTable(), path, &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), readAll(testsupport::sourceDir() + QStringLiteral("/tests/view/data/report_empty.csv")));
}

TEST(ReportCsv, ValuesAreWrittenAsAFormattedPrintWritesThem)
{
    viewtest::StoreFixture db;
    for (int i = 0; i < 12; ++i)
        db.insert(QStringLiteral("192.0.2.1"), QStringLiteral(" WEB-IIS cmd.exe access "), QStringLiteral("12/05-10:00:00"),
                  QStringLiteral("東京"), QStringLiteral("JP"), {}, {}, 80);
    db.insert(QStringLiteral("2001:db8::1"), QStringLiteral("it's ünïcødé ☃"), QStringLiteral("10:30:00"), {}, {}, {}, {}, 22);
    ASSERT_TRUE(db.store.exec(QStringLiteral("insert into log (sip, dport, wtime) values ('192.0.2.7', -1, '12/05-23:00:00')")));

    const std::optional<QByteArray> bytes = report_csv::reportCsvBytes(db.store, filledTable());
    ASSERT_TRUE(bytes);
    const QString text = QStringDecoder("Shift_JIS")(*bytes);
    const QString expected = QStringLiteral(
        "イベント\r\n"
        " 1 ,Null,\r\n"
        " 12 , WEB-IIS cmd.exe access ,\r\n"
        " 1 ,it's unicode ?,\r\n"
        "クラッカーIP\r\n"
        " 12 ,192.0.2.1,東京,JP,\r\n"
        " 1 ,192.0.2.7,Null,Null,\r\n"
        " 1 ,2001:db8::1,,,\r\n"
        "ポート\r\n"
        " 1 ,-1 ,\r\n"
        " 1 , 22 ,\r\n"
        " 12 , 80 ,\r\n"
        "国\r\n"
        " 1 ,Null,\r\n"
        " 1 ,,\r\n"
        " 12 ,JP,\r\n"
        "２４時間別\r\n");
    ASSERT_TRUE(text.startsWith(expected)) << text.toStdString();
    const QStringList hours = text.mid(expected.size()).split(QStringLiteral("\r\n"));
    ASSERT_EQ(hours.size(), 25); // 24 lines and what follows the last line end
    EXPECT_EQ(hours[0], QStringLiteral(", 0 "));
    EXPECT_EQ(hours[10], QStringLiteral(" 13 , 10 "));
    EXPECT_EQ(hours[23], QStringLiteral(" 1 , 23 "));
    EXPECT_TRUE(hours[24].isEmpty());
}

TEST(ReportCsv, AStoredTextCannotSplitTheFileOrBecomeAFormula)
{
    const struct {
        QVariant value;
        const char* field;
    } cases[] = {
        { QStringLiteral("=HYPERLINK(\"http://x\")"), "'=HYPERLINK(\"http://x\")" },
        { QStringLiteral("+1"), "'+1" },
        { QStringLiteral("-2+3"), "'-2+3" },
        { QStringLiteral("@SUM(A1)"), "'@SUM(A1)" },
        { QStringLiteral("a,b"), "\"a,b\"" },
        { QStringLiteral("line\r\nnext"), "\"line\r\nnext\"" },
        { QStringLiteral("=1,\"2\""), "\"'=1,\"\"2\"\"\"" },
        { QStringLiteral("\"quoted"), "\"\"\"quoted\"" },
        { QString::fromUtf8("nu\0l", 4), "nul" },
        // Left as they were.
        { QStringLiteral(" WEB-IIS cmd.exe access "), " WEB-IIS cmd.exe access " },
        { QStringLiteral("it's \"odd\""), "it's \"odd\"" },
        { QVariant(qlonglong(-1)), "-1 " },
        { QVariant(), "Null" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(report_csv::csvField(c.value), QString::fromUtf8(c.field)) << c.field;

    // A hostile event text keeps to its own line and column.
    viewtest::StoreFixture db;
    db.insert(QStringLiteral("192.0.2.1"), QStringLiteral("=cmd|' /C calc'!A0,x\r\ny"), QStringLiteral("12/05-10:00:00"),
              QStringLiteral("São Paulo"), QStringLiteral("BR"), {}, {});
    const std::optional<QByteArray> bytes = report_csv::reportCsvBytes(db.store, filledTable());
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->startsWith("\x83\x43\x83\x78\x83\x93\x83\x67\r\n 1 ,\"'=cmd|' /C calc'!A0,x\r\ny\",\r\n"))
        << bytes->toStdString();
    EXPECT_TRUE(bytes->contains("\r\n 1 ,192.0.2.1,Sao Paulo,BR,\r\n")) << bytes->toStdString();
}

TEST(ReportCsv, SaysWhenTheHoursCoverOnlyTheFirstThousandAlerts)
{
    viewtest::StoreFixture db;
    ASSERT_TRUE(db.store.begin());
    for (int i = 0; i < 1001; ++i)
        db.insert(QStringLiteral("192.0.2.1"), QStringLiteral("e"), QStringLiteral("12/05-10:00:00"), {}, {}, {}, {});
    ASSERT_TRUE(db.store.commit());
    const std::optional<QByteArray> bytes = report_csv::reportCsvBytes(db.store, filledTable());
    ASSERT_TRUE(bytes);
    const QStringList lines = QString(QStringDecoder("Shift_JIS")(*bytes)).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[lines.size() - 3], QStringLiteral(", 23 "));
    EXPECT_EQ(lines[lines.size() - 2], report_query::hourSampleNote(1001));
    EXPECT_TRUE(lines.back().isEmpty());
}

TEST(ReportCsv, AFileThatCannotBeWrittenIsToldAndLeftAlone)
{
    viewtest::StoreFixture db;
    QString error;
    const QString nowhere = db.dir.filePath(QStringLiteral("no/such/folder/r.csv"));
    EXPECT_FALSE(write_report_csv(db.store, filledTable(), nowhere, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("r.csv"))) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(nowhere));

    // A failing report query leaves an existing file as it was.
    const QString kept = testsupport::writeFile(db.dir.filePath(QStringLiteral("kept.csv")), "old");
    ReportTable broken = filledTable();
    ASSERT_TRUE(db.store.exec(QStringLiteral("alter table log rename to gone")));
    EXPECT_FALSE(write_report_csv(db.store, broken, kept, &error));
    EXPECT_EQ(readAll(kept), QByteArray("old"));
    EXPECT_EQ(QDir(db.dir.path()).entryList(QDir::Files).filter(QStringLiteral("kept")).size(), 1);
}

TEST(ExportFiles, DefaultNamesAndDialogFilter)
{
    EXPECT_EQ(export_files::defaultExportFileName(QDate(2004, 5, 12), QStringLiteral(".csv")), QStringLiteral("20040512.csv"));
    EXPECT_EQ(export_files::defaultExportFileName(QDate(2026, 12, 1), QStringLiteral(".bmp")), QStringLiteral("20261201.bmp"));
    EXPECT_EQ(export_files::dialogNameFilter(QStringLiteral("すべてのファイル(*.*)|*.*")), QStringLiteral("すべてのファイル(*.*)"));
    EXPECT_EQ(export_files::dialogNameFilter(QStringLiteral("CSV|*.csv")), QStringLiteral("CSV (*.csv)"));
}

TEST(ExportFiles, BitmapKeepsTheImageSizeAndPixels)
{
    QTemporaryDir dir;
    QImage chart(97, 31, QImage::Format_RGB32);
    chart.fill(Qt::white);
    chart.setPixel(5, 30, qRgb(0, 0, 255));
    const QString path = dir.filePath(QStringLiteral("chart.bmp"));
    QString error;
    ASSERT_TRUE(saveImageAsBitmap(chart, path, &error)) << error.toStdString();
    EXPECT_TRUE(readAll(path).startsWith("BM"));
    const QImage back(path);
    EXPECT_EQ(back.size(), chart.size());
    EXPECT_EQ(back.pixel(5, 30) & 0xffffff, 0x0000ffu);
    EXPECT_FALSE(saveImageAsBitmap(chart, dir.filePath(QStringLiteral("no/chart.bmp")), &error));
}

TEST(ExportFiles, BitmapOfAHighDensityPictureHasThePictureSize)
{
    QTemporaryDir dir;
    PictureCanvas chart;
    chart.resize(QSize(97, 31), 2.0);
    chart.setBackColor(Qt::white);
    const QImage shown = chart.image();
    ASSERT_EQ(shown.size(), QSize(194, 62));
    const QString path = dir.filePath(QStringLiteral("chart.bmp"));
    QString error;
    ASSERT_TRUE(saveImageAsBitmap(shown, path, &error)) << error.toStdString();
    const QImage back(path);
    EXPECT_EQ(back.size(), QSize(97, 31));
    EXPECT_EQ(back.pixel(50, 15) & 0xffffff, 0xffffffu);
}

// An existing file whose name is as long as a name may be gets no temporary
// file beside it (its name would be longer still): it is overwritten in place.
// (A folder without the right to create files: ReportTool tests.)
TEST(ExportFiles, WritesInPlaceWhereNoTemporaryFileCanBeMade)
{
    QTemporaryDir dir;
    const QString longest = dir.filePath(QString(251, QLatin1Char('r')) + QStringLiteral(".csv"));
    QString error;
    for (const QByteArray& old : { QByteArray("an older and longer report"), QByteArray() }) {
        QFile::remove(longest);
        if (!old.isEmpty())
            testsupport::writeFile(longest, old);
        ASSERT_TRUE(export_files::replaceFileWith(longest, "new", &error)) << error.toStdString();
        EXPECT_EQ(readAll(longest), QByteArray("new"));
    }
    QImage chart(8, 8, QImage::Format_RGB32);
    chart.fill(Qt::red);
    ASSERT_TRUE(saveImageAsBitmap(chart, longest, &error)) << error.toStdString();
    EXPECT_EQ(QImage(longest).size(), QSize(8, 8));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(ExportFiles, ATargetThatIsNoRegularFileIsRefusedAndKept)
{
    viewtest::StoreFixture db;
    const QString fifo = db.dir.filePath(QStringLiteral("pipe.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = db.dir.filePath(QStringLiteral("folder.bmp"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage chart(8, 8, QImage::Format_RGB32);
    chart.fill(Qt::red);
    for (const QString& target : { fifo, folder }) {
        QString error;
        EXPECT_FALSE(write_report_csv(db.store, filledTable(), target, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("通常のファイルではない"))) << error.toStdString();
        error.clear();
        EXPECT_FALSE(saveImageAsBitmap(chart, target, &error));
        EXPECT_TRUE(error.contains(QFileInfo(target).fileName())) << error.toStdString();
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

