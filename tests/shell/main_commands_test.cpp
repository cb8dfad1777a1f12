#include "net/product_site.h"
#include "net/ui/frm_about.h"
#include "base/ansi_text.h"
#include "shell/settings_file.h"
#include "shell/ui/config_dialog.h"
#include "shell/ui/main_commands.h"
#include "shell_test_support.h"
#include "test_support.h"
#include "view/ui/picture_surface.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <gtest/gtest.h>

// Stands in for the desktop: records what it was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

namespace {

// The commands on a plain main window with the controls they drive; the
// program folder is a temp folder holding only what a test puts there.
class MainCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_area = new QWidget(&m_window);
        m_label3 = new QLabel(&m_window);
        m_label4 = new QLabel(&m_window);
        m_label8 = new QLabel(&m_window);
        m_frame1 = new QFrame(&m_window);
        m_frame1->resize(3855 / 15, 25);
        MainCommands::Controls c;
        c.toolbarArea = m_area;
        for (int i = 0; i < 3; ++i)
            c.icons[size_t(i)] = m_icons[size_t(i)] = new PictureSurface(&m_window, i);
        c.label3 = m_label3;
        c.label4 = m_label4;
        c.label8 = m_label8;
        c.frame1 = m_frame1;
        c.activityBarWidth = [] { return 3855; };
        MainCommands::Hooks h;
        auto count
            = [this](const char* what) { return [this, what] { calls << QString::fromLatin1(what); }; };
        h.readAndPlot = [this] { calls << QStringLiteral("read at ") + m_label4->text(); };
        h.saveReportCsv = count("csv");
        h.saveTimeChart = count("chart");
        h.showReports = count("reports");
        h.toggleRealtime = count("realtime");
        h.showHistory = count("history");
        h.showOptions = count("options");
        h.buildReportTable = count("report table");
        h.setLogSourceRow = [this](LogSource s) { row = s; };
        h.quit = count("quit");
        m_commands = new MainCommands(&m_window, m_record, m_dir.path(), std::move(c), std::move(h));
        m_commands->setMessageSink([this](const QString& text, QMessageBox::Icon) { messages << text; });
    }

    void writeIni(const Settings& s)
    {
        ASSERT_TRUE(writeSettings(m_dir.filePath(QStringLiteral("orvanta.ini")), s, nullptr));
    }
    QString caption(const char* name) const
    {
        return m_commands->action(QString::fromLatin1(name))->iconText();
    }

    QTemporaryDir m_dir;
    QMainWindow m_window;
    Settings m_record;
    QWidget* m_area = nullptr;
    QLabel* m_label3 = nullptr;
    QLabel* m_label4 = nullptr;
    QLabel* m_label8 = nullptr;
    QFrame* m_frame1 = nullptr;
    std::array<PictureSurface*, 3> m_icons {};
    MainCommands* m_commands = nullptr;
    QStringList calls;
    QStringList messages;
    LogSource row = LogSource::Text;
};

TEST_F(MainCommandsTest, MenuBarHasTheDesignEntries)
{
    struct Entry {
        const char* name;
        const char* caption;
        bool enabled;
    };
    const Entry entries[] = {
        { "time_chart_save", "時系列図保存", true },
        { "csv_save", "レポートCSV保存", true },
        { "e", "終了", true },
        { "setconfig", "設定", true },
        { "setoptions", "履歴と時刻の設定", true },
        { "display_history", "履歴", true },
        { "traceip", "ログ読みとりとプロット", true },
        { "display_report", "レポート", true },
        { "data_save", "現在のデータ保存", false },
        { "status", "統計表示", false },
        { "display_help_html", "ヘルプ", true },
        { "version", "バージョン", true },
        { "homepage", "最新情報", true },
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        QAction* a = m_commands->action(QString::fromLatin1(e.name));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(e.caption));
        EXPECT_EQ(a->isEnabled(), e.enabled);
        EXPECT_TRUE(a->shortcut().isEmpty());
    }
    QStringList top;
    for (QAction* a : m_window.menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top, (QStringList { "ファイル", "編集", "表示", "ツール", "統計", "セキュリティリンク", "ヘルプ" }));
    EXPECT_EQ(m_commands->menu("login")->actions().size(), 5);
    EXPECT_EQ(m_commands->menu("wlink")->actions().size(), 13);
    EXPECT_EQ(m_commands->menu("e1")->title(), QStringLiteral("書き出し"));

    m_commands->action("e")->trigger();
    m_commands->action("traceip")->trigger();
    m_commands->action("csv_save")->trigger();
    m_commands->action("time_chart_save")->trigger();
    m_commands->action("display_report")->trigger();
    m_commands->action("display_history")->trigger();
    m_commands->action("setoptions")->trigger();
    EXPECT_EQ(calls, (QStringList { "quit", "read at ", "csv", "chart", "reports", "history", "options" }));
}

TEST_F(MainCommandsTest, ToolbarButtonsDispatchOnTheirKeys)
{
    const std::tuple<const char*, const char*, const char*, const char*> buttons[] = {
        { "snort", "ログの読み取り", "ログの読み取り", "read at " },
        { "excel", "レポートの書き出し", "レポートの書き出し", "csv" },
        { "report", "レポートの表示", "レポート表示", "reports" },
        { "plot", "時系列グラフの書き出し", "時系列グラフの書き出し", "chart" },
        { "realtime", "Snort Realtimeセンサー", "Snort リアルタイムセンサー", "realtime" },
        { "history", "履歴", "履歴の表示", "history" },
    };
    QToolBar* bar = m_commands->Toolbar1();
    ASSERT_EQ(bar->objectName(), QStringLiteral("Toolbar1"));
    ASSERT_EQ(bar->actions().size(), qsizetype(std::size(buttons)));
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    for (size_t i = 0; i < std::size(buttons); ++i) {
        const auto& [key, description, tip, call] = buttons[i];
        SCOPED_TRACE(key);
        QAction* a = bar->actions().at(qsizetype(i));
        EXPECT_EQ(a->data().toString(), QString::fromLatin1(key));
        EXPECT_EQ(a->text(), QString::fromUtf8(description));
        EXPECT_EQ(a->toolTip(), QString::fromUtf8(tip));
        calls.clear();
        a->trigger();
        EXPECT_EQ(calls, QStringList { QString::fromUtf8(call) });
    }
    calls.clear();
    m_commands->toolbarClicked(QStringLiteral("unknown"));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MainCommandsTest, IconsStampLabel4BeforeTheirAction)
{
    Q_EMIT m_icons[1]->clicked(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_FALSE(m_label4->text().isEmpty());
    EXPECT_EQ(calls[0], QStringLiteral("read at ") + m_label4->text());
    Q_EMIT m_icons[2]->clicked(2);
    Q_EMIT m_icons[0]->clicked(0);
    EXPECT_EQ(calls.mid(1), (QStringList { "reports", "quit" }));
}

TEST_F(MainCommandsTest, SettingsDriveLabelsMenuAndAutomaticReading)
{
    Settings s;
    s.ownHostAddress = QStringLiteral("203.0.113.9");
    s.readIntervalText = QStringLiteral("1");
    s.readInterval = 1;
    s.servers[1].name = QStringLiteral("R&D");
    s.logSource = LogSource::Sql;
    writeIni(s);
    m_commands->init_config();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(m_label3->text(), QStringLiteral("203.0.113.9"));
    EXPECT_EQ(caption("svr_0"), QString()); // an empty name keeps its entry
    EXPECT_EQ(caption("svr_1"), QStringLiteral("R&D"));
    EXPECT_EQ(row, LogSource::Sql);
    EXPECT_TRUE(calls.contains(QStringLiteral("report table")));
    EXPECT_EQ(m_label8->text(), QStringLiteral("LOG 自動読み取り中 間隔 = 1分"));
    EXPECT_TRUE(m_commands->Timer2()->isActive());
    EXPECT_EQ(m_commands->Timer2()->interval(), 30000);

    calls.clear();
    for (int t = 0; t < 6; ++t)
        m_commands->autoReadTick();
    EXPECT_EQ(calls.size(), 2); // ticks 3 and 6

    // A saved 0 stops it.
    m_commands->configDialog()->Text4()->setText(QStringLiteral("0"));
    ASSERT_TRUE(m_commands->configDialog()->save());
    EXPECT_FALSE(m_commands->Timer2()->isActive());
    EXPECT_EQ(m_label8->text(), QString());
    calls.clear();
    m_commands->autoReadTick();
    m_commands->autoReadTick();
    EXPECT_TRUE(calls.filter(QStringLiteral("read")).isEmpty());
}

TEST_F(MainCommandsTest, MissingSettingsOrLinksFileIsTold)
{
    m_commands->init_config();
    m_commands->load_security_links();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("orvanta.ini")));
    EXPECT_TRUE(messages[1].contains(QStringLiteral("securitysite.txt")));
    EXPECT_EQ(m_record, Settings {});
    EXPECT_EQ(caption("slink_0"), QString());
}

TEST_F(MainCommandsTest, ActivityBarSteps500TwipsAndWraps)
{
    std::vector<int> widths;
    for (int t = 0; t < 10; ++t) {
        m_commands->activityBarTick();
        widths.push_back(m_frame1->width());
    }
    EXPECT_EQ(widths, (std::vector<int> { 0, 33, 66, 100, 133, 166, 200, 233, 0, 33 }));
    EXPECT_EQ(m_commands->Timer3()->interval(), 200);
    EXPECT_FALSE(m_commands->Timer3()->isActive());
}

TEST_F(MainCommandsTest, LinksHelpAndHomePageGoToTheDesktop)
{
    QStringList lines;
    for (int k = 0; k < 15; ++k)
        lines << (k == 4 ? QString() : QStringLiteral("Link & %1").arg(k))
              << QStringLiteral("http://l%1.example/").arg(k);
    testsupport::writeFile(
        m_dir.filePath("securitysite.txt"), ansi_text::encode(lines.join("\r\n") + "\r\n").value());
    m_commands->load_security_links();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(caption("slink_0"), QStringLiteral("Link & 0"));
    EXPECT_EQ(caption("slink_4"), QString());
    EXPECT_EQ(caption("slink_12"), QStringLiteral("Link & 12"));

    // The help page is looked for in the current directory.
    const QString previousCurrent = QDir::currentPath();
    testsupport::writeFile(m_dir.filePath("help/index.html"), "<html></html>");
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    UrlRecorder desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &desktop, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
    m_commands->action("slink_4")->trigger();
    m_commands->action("slink_12")->trigger();
    m_commands->action("homepage")->trigger();
    m_commands->action("display_help_html")->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDir::setCurrent(previousCurrent);
    ASSERT_EQ(desktop.opened.size(), 4);
    EXPECT_EQ(desktop.opened[0], QUrl("http://l4.example/"));
    EXPECT_EQ(desktop.opened[1], QUrl("http://l12.example/"));
    EXPECT_EQ(desktop.opened[2], product_site::homePageUrl());
    EXPECT_EQ(desktop.opened[3], QUrl::fromLocalFile(m_dir.filePath("help/index.html")));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MainCommandsTest, ServerLoginWithoutTerminalOrAddressIsTold)
{
    m_commands->action("svr_1")->trigger(); // an entry left empty in the settings
    m_record.servers[2] = { QStringLiteral("s2"), QStringLiteral("10.0.0.2"), QString() };
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", m_dir.filePath("nothing-here").toLocal8Bit());
    m_commands->action("svr_2")->trigger();
    qputenv("PATH", path);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("IPアドレスが設定されていません"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[1].contains(QStringLiteral("端末プログラム"))) << messages[1].toStdString();
}

TEST_F(MainCommandsTest, EachServerEntryLogsIntoItsOwnSlot)
{
    // A stand-in terminal first on PATH records the arguments it is given.
    const QString terminal = testsupport::writeFile(m_dir.filePath(QStringLiteral("bin/x-terminal-emulator")),
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
    QFile::setPermissions(terminal, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", m_dir.filePath(QStringLiteral("bin")).toLocal8Bit() + ':' + path);
    for (int i = 0; i < Settings::serverCount; ++i)
        m_record.servers[size_t(i)]
            = { QStringLiteral("s%1").arg(i), QStringLiteral("10.0.0.%1").arg(i), QStringLiteral("/k%1").arg(i) };
    for (const int slot : { 3, 0, 4 }) {
        SCOPED_TRACE(slot);
        m_commands->action(QStringLiteral("svr_%1").arg(slot))->trigger();
        const QString args = terminal + QStringLiteral(".args");
        ASSERT_TRUE(testsupport::spinUntil([&] { return QFile::exists(args); }, 10000));
        QFile f(args);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList got = QString::fromLocal8Bit(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        f.remove();
        EXPECT_EQ(got.mid(2), (QStringList { "-i", QStringLiteral("/k%1").arg(slot), "--",
                                  QStringLiteral("10.0.0.%1").arg(slot) }));
    }
    qputenv("PATH", path);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(MainCommandsTest, VersionCheckAnnouncesANewerReleaseWithoutWaiting)
{
    QTemporaryDir root;
    testsupport::writeFile(root.filePath("orvanta/version.txt"), "2.00\r\n");
    testsupport::LoopbackHttpServer server(root.path());
    ASSERT_TRUE(server.started());
    product_site::setSiteBase(server.url(QString()));
    m_commands->check_for_new_version();
    EXPECT_TRUE(messages.isEmpty()); // returned before the answer
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!messages.isEmpty())
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    product_site::setSiteBase(QStringLiteral("http://orvanta.example"));
    EXPECT_EQ(messages, QStringList { QStringLiteral("新しいバージョン 2.00\r\n がリリースされました") });
}

TEST_F(MainCommandsTest, AboutBoxIsOneWindowClosedByOkEnterOrEsc)
{
    m_commands->action("version")->trigger();
    QPointer<frmAbout> about = m_commands->aboutBox();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    EXPECT_EQ(about->lblVersion()->text(), product_site::version());
    const auto* dataCredit = about->findChild<QLabel*>(QStringLiteral("lblDataCredit"));
    ASSERT_TRUE(dataCredit);
    EXPECT_TRUE(dataCredit->text().contains(QStringLiteral("GeoLite2 Data created by MaxMind")));
    m_commands->action("version")->trigger();
    EXPECT_EQ(m_commands->aboutBox(), about.data());

    const int keys[] = { Qt::Key_Escape, Qt::Key_Return, 0 };
    for (int key : keys) {
        SCOPED_TRACE(key);
        m_commands->showAbout();
        about = m_commands->aboutBox();
        if (key) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(about->focusWidget() ? about->focusWidget() : about.data(), &press);
        } else {
            about->cmdOK()->click();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(about);
    }
}

} // namespace

#include "main_commands_test.moc"

TEST_F(MainCommandsTest, ACommandWithNothingBehindItSaysSo)
{
    m_commands->hooks().showReports = nullptr;
    m_commands->action(QStringLiteral("display_report"))->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("使えません"))) << messages[0].toStdString();
    EXPECT_TRUE(calls.isEmpty());
}
