#include "net/product_site.h"
#include "net/ui/frm_about.h"
#include "base/ansi_text.h"
#include "shell/settings_file.h"
#include "shell/ui/config_dialog.h"
#include "shell/ui/main_commands.h"
#include "shell/ui/main_window.h"
#include "shell/ui/status_window.h"
#include "shell_test_support.h"
#include "test_support.h"
#include "view/ui/picture_surface.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>

namespace {

Settings operatorSettings()
{
    Settings s;
    s.ownHostAddress = QStringLiteral("203.0.113.7");
    s.logLocation = QStringLiteral("alert.ids");
    s.readIntervalText = QStringLiteral("2");
    s.readInterval = 2;
    s.skipVersionCheck = 1;
    s.servers[0] = { QStringLiteral("センサー"), QStringLiteral("192.168.0.2"), QString() };
    s.logSource = LogSource::Sql;
    return s;
}

QString firstLinkTitle(const QString& programDir)
{
    QFile f(QDir(programDir).filePath(QStringLiteral("securitysite.txt")));
    return f.open(QIODevice::ReadOnly) ? ansi_text::splitLines(ansi_text::decode(f.readAll())).value(0)
                                       : QString();
}

QMessageBox* visibleNotice()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

TEST(ShellWiring, StartUpFillsMenusLabelsAndTimersFromTheProgramFolder)
{
    testsupport::ProgramFolderCopy folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(writeSettings(folder.filePath(QStringLiteral("orvanta.ini")), operatorSettings(), nullptr));
    Form1 window(folder.path());
    ASSERT_TRUE(window.startupOk()) << window.startupError().toStdString();
    window.show();
    MainCommands* commands = window.commands();
    ASSERT_NE(commands, nullptr);

    EXPECT_EQ(window.console().settings(), operatorSettings());
    EXPECT_EQ(window.Label3()->text(), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(window.Label8()->text(), QStringLiteral("LOG 自動読み取り中 間隔 = 2分"));
    EXPECT_TRUE(commands->Timer2()->isActive());
    EXPECT_TRUE(window.log_date()->isVisible());
    EXPECT_EQ(commands->action(QStringLiteral("svr_0"))->text(), QStringLiteral("センサー"));
    EXPECT_EQ(window.menuBar()->actions().size(), 7);
    EXPECT_FALSE(firstLinkTitle(folder.path()).isEmpty());
    EXPECT_EQ(commands->action(QStringLiteral("slink_0"))->iconText(), firstLinkTitle(folder.path()));
    EXPECT_EQ(commands->Toolbar1()->parentWidget(), window.toolbarArea());
    EXPECT_TRUE(commands->Toolbar1()->isVisible());
    EXPECT_EQ(visibleNotice(), nullptr); // good files: nothing to tell

    window.Label4()->clear();
    Q_EMIT window.Picture3(2)->clicked(2);
    EXPECT_FALSE(window.Label4()->text().isEmpty());

    EXPECT_TRUE(shelltest::saveScreenshot(&window, QStringLiteral("main_window")));
    commands->showAbout();
    EXPECT_TRUE(shelltest::saveScreenshot(commands->aboutBox(), QStringLiteral("about")));
    commands->showConfig();
    EXPECT_TRUE(shelltest::saveScreenshot(commands->configDialog(), QStringLiteral("config_from_window")));
}

TEST(ShellWiring, AMissingSettingsFileStartsWithDesignValuesAndSaysSo)
{
    testsupport::ProgramFolderCopy folder;
    ASSERT_TRUE(folder.ok());
    {
        Form1 window(folder.path());
        ASSERT_TRUE(window.startupOk()) << window.startupError().toStdString();
        EXPECT_EQ(window.console().settings(), Settings {});
        QMessageBox* box = visibleNotice();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QStringLiteral("orvanta.ini")));
    }
    EXPECT_EQ(visibleNotice(), nullptr);
}

TEST(ShellWiring, VersionCheckRunsAfterStartUpAndAnnouncesInABox)
{
    QTemporaryDir site;
    testsupport::writeFile(site.filePath(QStringLiteral("orvanta/version.txt")), "9.99 <b>beta</b>");
    testsupport::LoopbackHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    product_site::setSiteBase(server.url(QString()));

    testsupport::ProgramFolderCopy folder;
    ASSERT_TRUE(folder.ok());
    Settings s = operatorSettings();
    s.skipVersionCheck = 0;
    ASSERT_TRUE(writeSettings(folder.filePath(QStringLiteral("orvanta.ini")), s, nullptr));
    Form1 window(folder.path());
    ASSERT_TRUE(window.startupOk()) << window.startupError().toStdString();
    EXPECT_EQ(visibleNotice(), nullptr); // the window did not wait for the answer
    window.show();
    ASSERT_TRUE(testsupport::spinUntil([] { return visibleNotice() != nullptr; }));
    QMessageBox* box = visibleNotice();
    EXPECT_EQ(box->text(), QStringLiteral("新しいバージョン 9.99 <b>beta</b> がリリースされました"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    box->close();
    product_site::setSiteBase(QStringLiteral("http://orvanta.example"));
}

TEST(ShellWiring, SkippingTheVersionCheckMeansNoNetworkRequestAtStartUp)
{
    // A bare listener as the product site: any fetch shows up as a connection.
    QTcpServer site;
    ASSERT_TRUE(site.listen(QHostAddress::LocalHost));
    product_site::setSiteBase(QStringLiteral("http://127.0.0.1:%1").arg(site.serverPort()));
    for (const int skip : { 1, 0 }) {
        SCOPED_TRACE(skip);
        testsupport::ProgramFolderCopy folder;
        ASSERT_TRUE(folder.ok());
        Settings s = operatorSettings();
        s.skipVersionCheck = skip;
        ASSERT_TRUE(writeSettings(folder.filePath(QStringLiteral("orvanta.ini")), s, nullptr));
        Form1 window(folder.path());
        ASSERT_TRUE(window.startupOk()) << window.startupError().toStdString();
        window.show();
        const bool asked = testsupport::spinUntil([&] { return site.hasPendingConnections(); }, skip ? 1000 : 20000);
        EXPECT_EQ(asked, skip == 0);
    }
    product_site::setSiteBase(QStringLiteral("http://orvanta.example"));
}

TEST(ShellWiring, EachOfTheThreeQuitActionsEndsTheEventLoopEvenWithThePleaseWaitWindowUp)
{
    const std::pair<const char*, std::function<void(Form1&)>> ways[] = {
        { "closing the window", [](Form1& w) { w.close(); } },
        { "menu 終了", [](Form1& w) { w.commands()->action(QStringLiteral("e"))->trigger(); } },
        { "icon 0", [](Form1& w) { Q_EMIT w.Picture3(0)->clicked(0); } },
    };
    for (const auto& [name, quit] : ways) {
        SCOPED_TRACE(name);
        testsupport::ProgramFolderCopy folder;
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(writeSettings(folder.filePath(QStringLiteral("orvanta.ini")), operatorSettings(), nullptr));
        Form1 window(folder.path());
        ASSERT_TRUE(window.startupOk()) << window.startupError().toStdString();
        window.show();
        // As during a read: the please-wait window is a top-level window of its own.
        show_status(1, QStringLiteral("ログを読み取り中"));
        QTimer::singleShot(0, &window, [&window, quit = quit] { quit(window); });
        QTimer stuck; // ends a loop the quit action left running
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        stuck.start(10000);
        EXPECT_EQ(QApplication::exec(), 0);
        show_status(0, QString());
    }
}

} // namespace
