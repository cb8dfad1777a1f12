#pragma once

// MainCommands: everything the operator starts from the main window (menu
// bar, toolbar Toolbar1, the three icons Picture3) and the two timers that
// belong to the shell: Timer2 (automatic reading, every 30 s) and Timer3 (the
// activity bar, 200 ms while the realtime link runs; the link starts and stops
// it). It also owns the settings dialog, the About box, the security links and
// the version check. Everything runs on the user-interface thread.
//
// The actions that belong to other parts of the window (the import cycle,
// exports, the report window, the realtime link) are given as hooks; a hook
// left empty makes its command do nothing.

#include "net/security_links.h"
#include "net/ui/frm_about.h"
#include "base/settings.h"
#include "shell/settings_auto_read.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <map>

class QDateTime;
class PictureSurface;
class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QTimer;
class QToolBar;
class ReportCommands;
class VersionCheck;
class config;

class MainCommands : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> readAndPlot; // the import cycle
        // The import cycle started by Timer2 (default: readAndPlot).
        std::function<void()> automaticRead;
        std::function<void()> saveReportCsv; // csv_save
        std::function<void()> saveTimeChart; // time_chart_save
        std::function<void()> showReports; // display_report
        std::function<void()> toggleRealtime; // realtime_sencer
        std::function<void()> showSqlSettings; // the settings dialog's SQL button
        std::function<void()> buildReportTable; // after every init_config
        std::function<void()> showHistory; // the history window (toolbar, 表示 > 履歴)
        std::function<void()> showOptions; // 編集 > 履歴と時刻の設定
        std::function<void(LogSource)> setLogSourceRow; // log_sel / log_date
        // End the program at once (default: quit the application's event loop).
        std::function<void()> quit;
    };
    struct Controls {
        QWidget* toolbarArea = nullptr; // Toolbar1 is placed in it
        std::array<PictureSurface*, 3> icons {}; // Picture3(0..2)
        QLabel* label3 = nullptr; // own host address
        QLabel* label4 = nullptr; // time of the last read
        QLabel* label8 = nullptr; // automatic reading status
        QWidget* frame1 = nullptr; // activity bar
        std::function<int()> activityBarWidth; // design width in twips
    };
    // How messages reach the user (default: a box over the main window).
    using MessageSink = std::function<void(const QString& text, QMessageBox::Icon icon)>;

    // Builds the menu bar of window, Toolbar1 and the timers, loads the icon
    // pictures from programDir/images and creates the settings dialog for
    // record (orvanta.ini in programDir). reports: the report window and the
    // exports behind the hooks, when the caller made them (reports()).
    MainCommands(QMainWindow* window, Settings& record, const QString& programDir, Controls controls, Hooks hooks,
        ReportCommands* reports = nullptr);

    // The date-and-time form Label4 shows ("yyyy/MM/dd H:mm:ss").
    static QString generalDateTimeText(const QDateTime& when);

    void setMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }
    // The actions of other parts can be attached (or replaced) at any time.
    Hooks& hooks() { return m_hooks; }

    // Start-up steps.
    // load security links: fills the slink menu from programDir/securitysite.txt;
    // a missing file leaves the entries empty and says so.
    void load_security_links();
    // init_config: reads orvanta.ini and applies it; what cannot be read
    // (the file, or single lines) takes the dialog's design values and is told.
    void init_config();
    // check for new version: starts the fetch and returns at once; a box
    // announces a newer release when the answer comes.
    void check_for_new_version();

    // Commands.
    void toolbarClicked(const QString& key);
    void iconClicked(int index);
    void open_security_link(int index);
    void open_server_login(int index);
    void display_help_html();
    void homepage();
    void showAbout();
    void showConfig();
    void quit();

    // Timers.
    void startAutoRead(const QString& intervalText);
    void stopAutoRead();
    void autoReadTick();
    void activityBarTick();

    // Parts, by their design names.
    QAction* action(const QString& name) const; // menu entries and toolbar keys
    QMenu* menu(const QString& name) const;
    QToolBar* Toolbar1() const { return m_toolbar; }
    QTimer* Timer2() const { return m_timer2; }
    QTimer* Timer3() const { return m_timer3; }
    config* configDialog() const { return m_config; }
    frmAbout* aboutBox() const { return m_about; }
    const SecurityLinks& securityLinks() const { return m_links; }
    const AutoReadSchedule& autoReadSchedule() const { return m_schedule; }
    // The report window and the exports (null unless given).
    ReportCommands* reports() const { return m_reports; }
    int activityBarPosition() const { return m_barPosition; }

protected:
    // Closing the main window ends the program like 終了, even while another
    // top-level window of the console (the please-wait window) is still up.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void connectIcons();
    void connectConfig();
    QAction* addAction(QMenu* menu, const char* name, const QString& caption, std::function<void()> run);
    QMenu* addMenu(QMenu* parent, const char* name, const QString& caption);
    void setServerNames(const QStringList& names);
    void tell(const QString& text, QMessageBox::Icon icon);
    void run(const std::function<void()>& hook);

    QMainWindow* m_window;
    Settings& m_record;
    QString m_programDir;
    Controls m_controls;
    Hooks m_hooks;
    MessageSink m_messageSink;

    std::map<QString, QAction*> m_actions;
    std::map<QString, QMenu*> m_menus;
    QToolBar* m_toolbar = nullptr;
    QTimer* m_timer2 = nullptr;
    QTimer* m_timer3 = nullptr;
    config* m_config = nullptr;
    QPointer<frmAbout> m_about;
    VersionCheck* m_versionCheck = nullptr;
    ReportCommands* m_reports = nullptr;
    SecurityLinks m_links;
    AutoReadSchedule m_schedule;
    int m_barPosition = 0; // twips
};
