#include "base/ansi_text.h"
#include "shell/settings_file.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

Settings sampleSettings()
{
    Settings s;
    s.ownHostAddress = QStringLiteral("203.0.113.7");
    s.logLocation = QStringLiteral("http://sensor.example/snort/alert.ids");
    s.readIntervalText = QStringLiteral("10");
    s.readInterval = 10;
    s.sensorAddress = QStringLiteral("192.168.0.2");
    s.skipVersionCheck = 1;
    s.servers[0]
        = { QStringLiteral("センサー"), QStringLiteral("192.168.0.2"), QStringLiteral("/home/op/.ssh/id") };
    s.servers[2]
        = { QStringLiteral("web"), QStringLiteral("192.168.0.20"), QStringLiteral("C:\\keys\\a.ppk") };
    s.logSource = LogSource::Sql;
    s.sql[5] = QStringLiteral("secret pass");
    return s;
}

// The 19 lines of a file in the written layout, with some lines replaced.
QByteArray iniFile(const std::map<int, QString>& replace = {}, const QString& eol = QStringLiteral("\r\n"))
{
    QStringList lines { "203.0.113.7", "/var/log/snort", "0", "192.168.0.2", " 0 " };
    for (int i = 0; i < 5; ++i)
        lines << R"("","","")";
    lines << "True"
          << "False";
    for (int i = 0; i < 7; ++i)
        lines << QStringLiteral("\"f%1\"").arg(i);
    for (const auto& [line, text] : replace)
        lines[line - 1] = text;
    return ansi_text::encode(lines.join(eol) + eol).value();
}

class SettingsFile : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("orvanta.ini")); }
    SettingsLoad load(const QByteArray& bytes, LogSource current = LogSource::Text)
    {
        testsupport::writeFile(path(), bytes);
        return loadSettings(path(), current);
    }
    QTemporaryDir m_dir;
};

TEST_F(SettingsFile, WritesTheNineteenLineLayoutAndReadsItBack)
{
    const Settings s = sampleSettings();
    testsupport::writeFile(path(), "an older file, readable by all\r\n");
    QString error;
    ASSERT_TRUE(writeSettings(path(), s, &error)) << error.toStdString();

    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QStringList lines = ansi_text::decode(bytes).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 20); // 19 lines, each ended by CR LF
    EXPECT_EQ(lines[1], s.logLocation);
    EXPECT_EQ(lines[4], QStringLiteral(" 1 "));
    EXPECT_EQ(lines[5], QStringLiteral("\"センサー\",\"192.168.0.2\",\"/home/op/.ssh/id\""));
    EXPECT_EQ(lines[6], QStringLiteral("\"\",\"\",\"\""));
    EXPECT_EQ(lines[10], QStringLiteral("False"));
    EXPECT_EQ(lines[11], QStringLiteral("True"));
    EXPECT_EQ(lines[18], QStringLiteral("\"3306\""));
    EXPECT_TRUE(bytes.contains(ansi_text::encode(QStringLiteral("センサー")).value()));
    EXPECT_FALSE(bytes.contains(QStringLiteral("センサー").toUtf8()));
    // ASCII stays single bytes: a Windows key path keeps its backslashes.
    EXPECT_TRUE(bytes.contains(R"("web","192.168.0.20","C:\keys\a.ppk")"));
    // It holds the SQL password.
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const SettingsLoad back = loadSettings(path(), LogSource::Text);
    ASSERT_TRUE(back.ok) << back.error.toStdString();
    EXPECT_EQ(back.settings, s);
}

TEST_F(SettingsFile, ReadsFieldsByTheInputRules)
{
    struct Case {
        const char* name;
        std::map<int, QString> lines;
        std::function<void(const Settings&)> check;
    };
    const std::vector<Case> cases {
        { "blanks around the version check number", { { 5, " 1 " } },
            [](const Settings& s) { EXPECT_EQ(s.skipVersionCheck, 1); } },
        { "interval text as it stands, blanks dropped", { { 3, "  05  " } },
            [](const Settings& s) {
                EXPECT_EQ(s.readIntervalText, QStringLiteral("05"));
                EXPECT_EQ(s.readInterval, 5);
                EXPECT_TRUE(s.autoReadOn());
            } },
        { "whole lines keep their blanks and commas", { { 1, " 10.0.0.1, x " } },
            [](const Settings& s) { EXPECT_EQ(s.ownHostAddress, QStringLiteral(" 10.0.0.1, x ")); } },
        { "unquoted server fields", { { 7, " alpha , 10.0.0.9 ,/k" } },
            [](const Settings& s) {
                EXPECT_EQ(s.servers[1], (ServerSlot { "alpha", "10.0.0.9", "/k" }));
            } },
        { "text after a closing quote is skipped to the comma", { { 8, R"("a" junk,"b","c")" } },
            [](const Settings& s) {
                EXPECT_EQ(s.servers[2], (ServerSlot { "a", "b", "c" }));
            } },
        { "a URL location", { { 2, "http://sensor.example:8080/alert.ids" } },
            [](const Settings& s) {
                EXPECT_EQ(s.logLocation, QStringLiteral("http://sensor.example:8080/alert.ids"));
            } },
        { "empty interval reads as 0", { { 3, "" } },
            [](const Settings& s) { EXPECT_FALSE(s.autoReadOn()); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsLoad r = load(iniFile(c.lines));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        c.check(r.settings);
        EXPECT_EQ(r.settings.sql[6], QStringLiteral("f6")); // nothing shifted
    }
}

TEST_F(SettingsFile, AllRowsEmptyGiveFiveEmptySlots)
{
    const SettingsLoad r = load(iniFile());
    ASSERT_TRUE(r.ok);
    for (const ServerSlot& slot : r.settings.servers)
        EXPECT_EQ(slot, ServerSlot {});
}

TEST_F(SettingsFile, SourceLinesSelectOnlyWhenTrue)
{
    struct Case {
        const char* text;
        const char* sql;
        LogSource current;
        LogSource expected;
    };
    const Case cases[] = {
        { "True", "False", LogSource::Sql, LogSource::Text },
        { "False", "True", LogSource::Text, LogSource::Sql },
        { "False", "False", LogSource::Sql, LogSource::Sql },
        { "False", "False", LogSource::Text, LogSource::Text },
        { "true", "0", LogSource::Sql, LogSource::Sql },
        { "True", "True", LogSource::Text, LogSource::Sql },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + "/" + c.sql);
        const SettingsLoad r = load(iniFile({ { 11, c.text }, { 12, c.sql } }), c.current);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.settings.logSource, c.expected);
    }
}

TEST_F(SettingsFile, LineFeedOnlyFileReadsTheSame)
{
    const SettingsLoad crlf = load(iniFile({ { 6, R"("a","b","c")" } }));
    const SettingsLoad lf = load(iniFile({ { 6, R"("a","b","c")" } }, QStringLiteral("\n")));
    ASSERT_TRUE(lf.ok);
    EXPECT_EQ(lf.settings, crlf.settings);
}

TEST_F(SettingsFile, ABadLineTakesItsDesignValueAndTheOthersAreKept)
{
    // A file of the written layout with values that differ from the design
    // values on every line, so a line that falls back shows.
    const std::map<int, QString> base { { 3, "7" }, { 5, " 1 " }, { 6, R"("web","10.0.0.5","/k")" },
        { 10, R"("db","10.0.0.9","")" }, { 11, "False" }, { 12, "True" } };
    auto with = [&](const std::map<int, QString>& bad) {
        std::map<int, QString> lines = base;
        for (const auto& [line, text] : bad)
            lines[line] = text;
        return iniFile(lines);
    };
    Settings good;
    {
        const SettingsLoad r = load(with({}));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        good = r.settings;
        ASSERT_EQ(good.readInterval, 7);
        ASSERT_EQ(good.servers[4].name, QStringLiteral("db"));
    }
    QByteArray shortFile = with({});
    shortFile.truncate(shortFile.indexOf("\"f5\""));
    struct Case {
        const char* name;
        QByteArray bytes;
        QString named; // what the message must name
        std::function<void(Settings&)> designValue; // what falls back
    };
    const Case cases[] = {
        { "interval with a unit", with({ { 3, "5分" } }), QStringLiteral("3行目（周期）: 「5分」"),
            [](Settings& s) {
                s.readIntervalText = QStringLiteral("0");
                s.readInterval = 0;
            } },
        { "a 10 MB interval line", with({ { 3, QString(10'000'000, u'9') + u'x' } }),
            QStringLiteral("3行目（周期）: 「") + QString(40, u'9')
                + QStringLiteral("…（全 10,000,001 文字）」"),
            [](Settings& s) {
                s.readIntervalText = QStringLiteral("0");
                s.readInterval = 0;
            } },
        { "version flag a word", with({ { 5, " yes " } }), QStringLiteral("5行目"),
            [](Settings& s) { s.skipVersionCheck = 0; } },
        { "server row with one field", with({ { 6, R"("web")" } }), QStringLiteral("6行目"),
            [](Settings& s) { s.servers[0] = {}; } },
        { "file ends after line 17", shortFile, QStringLiteral("18行目から19行目がありません"),
            [](Settings& s) {
                s.sql[5] = Settings::defaultSqlFields()[5];
                s.sql[6] = Settings::defaultSqlFields()[6];
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsLoad r = load(c.bytes, LogSource::Text);
        EXPECT_FALSE(r.ok);
        Settings expected = good;
        c.designValue(expected);
        EXPECT_EQ(r.settings, expected);
        EXPECT_TRUE(r.error.contains(path())) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(c.named)) << r.error.left(500).toStdString();
        EXPECT_LT(r.error.size(), 500); // a notice to read, whatever the line held

        // Saving what was read keeps every line that read well.
        QString error;
        ASSERT_TRUE(writeSettings(path(), r.settings, &error)) << error.toStdString();
        const SettingsLoad again = loadSettings(path(), LogSource::Text);
        EXPECT_TRUE(again.ok) << again.error.toStdString();
        EXPECT_EQ(again.settings, expected);
    }

    const SettingsLoad empty = load(QByteArray(), LogSource::Sql);
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.settings, Settings { .logSource = LogSource::Sql });
    EXPECT_TRUE(empty.error.contains(QStringLiteral("空"))) << empty.error.toStdString();

    const SettingsLoad missing = loadSettings(m_dir.filePath(QStringLiteral("none.ini")));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.settings.sql[5], QStringLiteral("mirex"));
    EXPECT_TRUE(missing.error.contains(QStringLiteral("がありません")));
}

TEST_F(SettingsFile, RefusesValuesThatWouldReadBackShiftedAndKeepsTheOldFile)
{
    ASSERT_TRUE(writeSettings(path(), sampleSettings(), nullptr));
    const std::pair<const char*, std::function<void(Settings&)>> cases[] = {
        { "quote in a name", [](Settings& s) { s.servers[3].name = QStringLiteral("a\"b"); } },
        { "quote in a key path", [](Settings& s) { s.servers[0].keyPath = QStringLiteral("\"/k\""); } },
        { "quote in the SQL password", [](Settings& s) { s.sql[5] = QStringLiteral("pa\"ss"); } },
        { "comma in the location", [](Settings& s) { s.logLocation = QStringLiteral("/var/log,snort"); } },
        { "location opening with a quote", [](Settings& s) { s.logLocation = QStringLiteral(" \"/var\""); } },
        { "fractional interval", [](Settings& s) { s.readIntervalText = QStringLiteral("1.5"); } },
        { "empty interval", [](Settings& s) { s.readIntervalText = QString(); } },
        { "negative interval", [](Settings& s) { s.readIntervalText = QStringLiteral("-1"); } },
        { "interval beyond int", [](Settings& s) { s.readIntervalText = QStringLiteral("99999999999"); } },
        { "line break", [](Settings& s) { s.ownHostAddress = QStringLiteral("1.2.3.4\n5"); } },
        { "no CP932 form", [](Settings& s) { s.sensorAddress = QStringLiteral("センサー€"); } },
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        Settings s = sampleSettings();
        change(s);
        EXPECT_FALSE(settingsFileProblem(s).isEmpty());
        QString error;
        EXPECT_FALSE(writeSettings(path(), s, &error));
        EXPECT_FALSE(error.isEmpty());
        const SettingsLoad r = loadSettings(path());
        EXPECT_EQ(r.settings, sampleSettings());
    }
    Settings blanks = sampleSettings();
    blanks.readIntervalText = QStringLiteral(" 7 ");
    EXPECT_TRUE(settingsFileProblem(blanks).isEmpty());
}

TEST(StagedSettingsFile, DefaultFileIsInTheWrittenLayoutAndReadsTheSampleLog)
{
    const QString path = QDir(testsupport::programDir()).filePath(QStringLiteral("orvanta.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = f.readAll();
    const SettingsLoad r = loadSettings(path, LogSource::Sql);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.settings.logLocation, QStringLiteral("alert.ids"));
    EXPECT_EQ(r.settings.readIntervalText, QStringLiteral("0"));
    EXPECT_EQ(r.settings.logSource, LogSource::Text);
    EXPECT_EQ(r.settings.sql, Settings::defaultSqlFields());
    // Saving it unchanged writes the same bytes.
    EXPECT_EQ(settingsFileBytes(r.settings).value(), bytes);
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
