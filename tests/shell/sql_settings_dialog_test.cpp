#include "ingest/sql_import.h"
#include "base/settings.h"
#include "shell/settings_file.h"
#include "shell/ui/config_dialog.h"
#include "shell/ui/main_commands.h"
#include "shell/ui/main_window.h"
#include "shell_test_support.h"
#include "silent_servers.h"
#include "snort_test_server.h"
#include "store/ui/set_sql_database.h"
#include "test_support.h"
#include "../store/store_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString labelFor(QWidget* field)
{
    for (QLabel* label : field->parentWidget()->findChildren<QLabel*>())
        if (label->buddy() == field)
            return label->text();
    return {};
}

QString frameOf(QWidget* field)
{
    auto* frame = qobject_cast<QGroupBox*>(field->parentWidget());
    return frame ? frame->title() : QString();
}

// Runs the event loop until the dialog's save has been told; false after 30 s.
bool waitForSave(set_sql_database& dialog)
{
    if (!dialog.saving())
        return true;
    QEventLoop loop;
    QObject::connect(&dialog, &set_sql_database::saveFinished, &loop, [&] { loop.exit(0); });
    QTimer::singleShot(30000, &loop, [&] { loop.exit(1); });
    return loop.exec() == 0;
}

// Clicks the save button and waits for the connect it starts to be told.
bool saveAndWait(set_sql_database& dialog)
{
    dialog.Command2()->click();
    return waitForSave(dialog);
}

} // namespace

TEST(SqlSettingsDialog, CaptionsDefaultsMaskedPasswordAndCancelKeepsTheEdits)
{
    Settings settings;
    set_sql_database dialog(settings.sql);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("SQLデータベースの設定"));
    EXPECT_FALSE(dialog.isModal());

    const struct {
        const char* label;
        const char* frame;
        const char* text;
    } fields[] = {
        {"Data source name", "DNS情報", "snort"}, {"説明", "DNS情報", "snort ログ"},
        {"サーバIPアドレス", "接続パラメータ", "127.0.0.1"}, {"データベース名", "接続パラメータ", "snort"},
        {"ユーザ", "接続パラメータ", "snort"}, {"パスワード", "接続パラメータ", "mirex"},
        {"ポート番号", "接続パラメータ", "3306"},
    };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(labelFor(dialog.Text1(i)), QString::fromUtf8(fields[i].label));
        EXPECT_EQ(frameOf(dialog.Text1(i)), QString::fromUtf8(fields[i].frame));
        EXPECT_EQ(dialog.Text1(i)->text(), QString::fromUtf8(fields[i].text));
        EXPECT_EQ(dialog.Text1(i)->echoMode() == QLineEdit::Password, i == 5);
    }
    EXPECT_EQ(dialog.Command2()->text(), QStringLiteral("保存とODBCデータソース作成"));
    EXPECT_EQ(dialog.Command1()->text(), QStringLiteral("キャンセル"));

    dialog.show();
    EXPECT_TRUE(shelltest::saveScreenshot(&dialog, QStringLiteral("set_sql_database")));
    dialog.Text1(2)->setText(QStringLiteral("192.0.2.9"));
    dialog.Command1()->click();
    EXPECT_FALSE(dialog.isVisible());
    // Cancel neither resets nor saves: the edit stays, on screen and in the
    // record the settings dialog writes.
    EXPECT_EQ(settings.sql[2], QStringLiteral("192.0.2.9"));
    dialog.show();
    EXPECT_EQ(dialog.Text1(2)->text(), QStringLiteral("192.0.2.9"));
}

TEST(SqlSettingsDialog, TheSettingsButtonOpensItAndTheSettingsSaveWritesItsFields)
{
    testsupport::ProgramFolderCopy folder;
    ASSERT_TRUE(folder.ok());
    Form1 window(folder.path());
    ASSERT_TRUE(window.startupOk()) << window.startupError().toStdString();
    window.show();
    config* settingsDialog = window.commands()->configDialog();
    window.commands()->showConfig();
    settingsDialog->log_option(1)->click();
    ASSERT_TRUE(settingsDialog->sql_button()->isVisible());
    settingsDialog->sql_button()->click();

    auto* dialog = window.findChild<set_sql_database*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->Text1(6)->setText(QStringLiteral("3307"));
    dialog->Command1()->click();
    settingsDialog->sql_button()->click();
    EXPECT_EQ(window.findChildren<set_sql_database*>().size(), 1) << "one dialog, shown again";
    EXPECT_EQ(dialog->Text1(6)->text(), QStringLiteral("3307"));

    ASSERT_TRUE(settingsDialog->save());
    const SettingsLoad load = loadSettings(folder.filePath(QStringLiteral("orvanta.ini")), LogSource::Text);
    EXPECT_EQ(load.settings.sql[6], QStringLiteral("3307"));
    EXPECT_EQ(load.settings.logSource, LogSource::Sql);
    EXPECT_TRUE(window.log_date()->isVisible());
}

TEST(SnortSqlSettings, SaveRegistersOpensAndTheNextImportStillReads)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok());
    Settings settings;
    settings.sql = testsupport::snortFields(QStringLiteral("snortsave"));
    set_sql_database dialog(settings.sql);
    QStringList told;
    dialog.setMessageSink([&](const QString& text) { told << text; });
    dialog.show();

    ASSERT_TRUE(saveAndWait(dialog));
    EXPECT_EQ(told, QStringList {QStringLiteral("データソースが登録されました。")});
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.connected());

    // The connection the save left open does not stand in the import's way.
    QTemporaryDir dir;
    const QString program = testsupport::programDir();
    const LogImportResult r = importSnortDay({QStringLiteral("snortsave"), QStringLiteral("2004-05-12"), settings.sql[5],
        program, storefixture::newStore(dir), program});
    EXPECT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.alertsStored, 4);

    // A wrong password: registered, but the connection fails; one box says
    // both, naming the data source and never the password.
    told.clear();
    dialog.show();
    dialog.Text1(5)->setText(QStringLiteral("Wrong-Secret"));
    ASSERT_TRUE(saveAndWait(dialog));
    ASSERT_EQ(told.size(), 1) << qPrintable(told.join('\n'));
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("データソースが登録されました。"))) << qPrintable(told[0]);
    EXPECT_TRUE(told[0].contains(QStringLiteral("snortsave"))) << qPrintable(told[0]);
    EXPECT_TRUE(told[0].contains(QStringLiteral("Access denied"))) << qPrintable(told[0]);
    EXPECT_FALSE(told.join('\n').contains(QStringLiteral("Wrong-Secret")));
    EXPECT_FALSE(dialog.connected());

    // A name the driver manager refuses.
    told.clear();
    dialog.show();
    dialog.Text1(0)->setText(QStringLiteral("bad[name]"));
    ASSERT_TRUE(saveAndWait(dialog));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("登録されませんでした。"))) << qPrintable(told[0]);
}

TEST(SnortSqlSettings, AMissingDriverEntryIsToldOnceWithItsCommandAndOneRegisteredLaterServes)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok());
    // The sandbox without the driver entry the console registers with.
    QFile ini(QFileInfo(odbc.odbcIni()).dir().filePath(QStringLiteral("odbcinst.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray withDriver = ini.readAll();
    ini.close();
    const qsizetype at = withDriver.indexOf("[MySQL ODBC 3.51 Driver]");
    ASSERT_GE(at, 0);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(withDriver.left(at));
    ini.close();

    Settings settings;
    settings.sql = testsupport::snortFields(QStringLiteral("firstsetup"));
    set_sql_database dialog(settings.sql);
    QStringList told;
    dialog.setMessageSink([&](const QString& text) { told << text; });
    ASSERT_TRUE(saveAndWait(dialog));
    ASSERT_EQ(told.size(), 1) << qPrintable(told.join("\n----\n"));
    EXPECT_TRUE(told[0].contains(QStringLiteral("「MySQL ODBC 3.51 Driver」が登録されていません")))
        << qPrintable(told[0]);
    EXPECT_TRUE(told[0].contains(QStringLiteral("scripts/register-odbc-driver "))) << qPrintable(told[0]);
    EXPECT_FALSE(told[0].contains(QStringLiteral("IM002"))) << qPrintable(told[0]);
    EXPECT_FALSE(told[0].contains(QStringLiteral("installer error"))) << qPrintable(told[0]);

    // The operator registers the driver while the console runs and saves again.
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(withDriver);
    ini.close();
    told.clear();
    ASSERT_TRUE(saveAndWait(dialog));
    EXPECT_EQ(told, QStringList { QStringLiteral("データソースが登録されました。") });
    EXPECT_TRUE(dialog.connected());
}

TEST(SnortSqlSettings, SaveConnectsOffTheWindowThread)
{
    REQUIRE_SNORT_SERVER();
    testsupport::OdbcSandbox& odbc = testsupport::odbcSandbox();
    ASSERT_TRUE(odbc.ok());
    testsupport::SilentListener silent;
    ASSERT_TRUE(silent.ok());
    Settings settings;
    settings.sql = testsupport::snortFields(
        QStringLiteral("silentsave"), QStringLiteral("mirex"), QString::number(silent.port()));
    set_sql_database dialog(settings.sql);
    dialog.setConnectTimeout(6);
    QStringList told;
    dialog.setMessageSink([&](const QString& text) { told << text; });
    dialog.show();

    QElapsedTimer clock;
    clock.start();
    dialog.Command2()->click();
    // Well under the connect timeout, with room for a busy machine.
    EXPECT_LT(clock.elapsed(), 3000) << "the click returns while the server stays silent";
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.saving());
    EXPECT_TRUE(told.isEmpty());
    ASSERT_TRUE(waitForSave(dialog));
    EXPECT_FALSE(dialog.saving());
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("6 秒待っても接続に応答しません"))) << qPrintable(told[0]);

    // A dialog closed while its connect still runs: the connect ends on its own.
    auto* again = new set_sql_database(settings.sql);
    again->setConnectTimeout(2);
    again->Command2()->click();
    delete again;
}
