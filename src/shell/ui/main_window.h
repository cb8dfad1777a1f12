#pragma once

// Form1, the console's main window: it builds and places the controls,
// forwards the operator's commands to the console (console(), an
// AlertConsole that owns the event store, the reader, the histogram, the
// point list, the report table and the alert sources) and draws what the
// console reports. Creating it runs the start-up sequence; closing it ends
// the program. Everything runs on the user-interface thread.
//
// For the commands, menus and settings (shell/ui/main_commands, config_dialog):
//  - Start-up hooks are marked "HOOK(shell)" in main_window.cpp, in order:
//    security links (after the event store template is copied), init_config
//    (after the colours, before the own site is located), the version check
//    (after the activity bar width is taken) and the log-source row (the last
//    step; setLogSourceRow() already does the window's part of it).
//  - console().settings() is the one settings record of the run; init_config
//    fills it, read_and_plot() reads its log source and location.
//  - read_and_plot() is what the toolbar button, icon 1 and the auto-read
//    tick call. A call while a read is running is told and returns false.
//  - The controls are reachable by their design names: Label3, Label4, Label8,
//    log_sel, log_date, sidmsg, Label10, Frame1, Label9, Timer1, Picture1,
//    Picture2, Picture3(i), MSFlexGrid1, and toolbarArea() for Toolbar1.
//  - addStartupNotice() takes a problem start-up got over (such as a missing
//    orvanta.ini); main() shows each in a message box once the window shows.

#include "base/ui/elided_label.h"
#include "shell/alert_console.h"
#include "view/map_plot.h"
#include "view/view_refresher.h"

#include <QDateTime>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class ChartDrag;
class GridSurface;
class HistoryWindow;
class OptionsDialog;
class ReportCommands;
class PictureSurface;
class QFrame;
class QLabel;
class QLineEdit;
class QTimer;
class MainCommands;
class ReadFailureNotice;

// Who asked for a read: the operator (toolbar, icon, menu) or the auto-read
// timer. A failed automatic read is told without piling up boxes.
enum class ReadTrigger { Operator, Automatic };
class RealtimePanel;

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    // programDir: the folder of the executable, holding the settings, the event
    // store, the images and the other files that ship beside it. The geo data
    // file is looked for in the current directory.
    explicit Form1(const QString& programDir, QWidget* parent = nullptr);
    ~Form1() override;

    QString programDir() const { return m_programDir; }

    // False when a start-up step could not be done (another console runs in
    // the folder, template store, event store, geo data or map picture
    // missing or unreadable); startupError()
    // then says which file and where it was looked for, and the window must
    // not be used. The caller shows the message and ends the program.
    bool startupOk() const { return m_startupError.isEmpty(); }
    const QString& startupError() const { return m_startupError; }

    // Problems start-up got over (e.g. settings file missing: defaults used),
    // for the caller to tell once the window shows.
    void addStartupNotice(const QString& text) { m_startupNotices << text; }
    const QStringList& startupNotices() const { return m_startupNotices; }

    // The console the window shows: its state, its sources and its signals.
    AlertConsole& console() { return m_console; }
    const AlertConsole& console() const { return m_console; }

    // Reads the configured alert source again (the SQL source for the day in
    // log_date) and redraws map, chart and event list from the new table. The
    // import runs on a worker thread; the window stays live and the
    // please-wait window shows progress and the button "中止", which cancels
    // the read. Returns false when a read is already running and says so
    // (reads nothing). Failures are told in a message box (for
    // automatic reads, at most one box at a time: see autoReadFailures()); the
    // previous table and everything drawn from it stay.
    bool read_and_plot(ReadTrigger trigger = ReadTrigger::Operator);

    // Shows the SQL date field (caption "SQLログ取得日 ") for the SQL source,
    // keeping the day it holds (today's date when it is empty); hides it
    // (Label4 shows in its place) for the text source. A SQL read of a day
    // without alerts says so in the read summary.
    void setLogSourceRow(LogSource source);

    // Locates the own site from Label3's address and appends it to the caption.
    void myip_local();

    // The map's plotting tick (Timer1) and what it leaves off the map.
    MapPlotter& mapPlotter() { return m_plotter; }
    // The realtime sensor link's toolbar switch and what it shows.
    void realtime_sencer();
    RealtimePanel* realtimePanel();
    // Draws the activity chart from the histogram over what is there.
    void drawChart(qint64 colour);
    // A click on the event list: shows the clicked event's text in sidmsg and
    // narrows map and chart to it, in the drill-down colour, once its alerts
    // are read (in the background: the window stays live meanwhile).
    void drill_down();

    // Where messages for the operator go (default: a warning box over this
    // window). Tests replace it.
    using MessageSink = std::function<void(const QString& title, const QString& text)>;
    void setMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }

    // The design's colour values (red + 256 * green + 65536 * blue).
    struct Colours {
        qint64 gridLine;
        qint64 chart;
        qint64 plot;
        qint64 nowLine;
        qint64 drillDown;
    };
    const Colours& colours() const { return m_colours; }
    int chartCeiling() const { return m_chartCeiling; }
    // Design width of the activity bar in twips, taken at start-up.
    int activityBarWidth() const { return m_activityBarWidth; }

    // Controls by their design names.
    QWidget* toolbarArea() const { return m_toolbarArea; }
    PictureSurface* Picture3(int index) const { return m_picture3.at(size_t(index)); }
    QFrame* Frame1() const { return m_frame1; }
    QLabel* Label9() const { return m_label9; }
    QLabel* Label8() const { return m_label8; }
    QLabel* Label3() const { return m_label3; }
    QLabel* log_sel() const { return m_logSel; }
    QLineEdit* log_date() const { return m_logDate; }
    QLabel* Label4() const { return m_label4; }
    QLabel* sidmsg() const { return m_sidmsg; }
    // What the last read did, in the status bar: two lines, the rest elided.
    ElidedLabel* readSummary() const { return m_readSummary; }
    // The realtime link's figures in the status bar (hidden while it is off).
    ElidedLabel* linkStatus() const { return m_linkStatus; }
    PictureSurface* Picture1() const { return m_picture1; }
    QLabel* Label10() const { return m_label10; }
    PictureSurface* Picture2() const { return m_picture2; }
    GridSurface* MSFlexGrid1() const { return m_grid; }
    QTimer* Timer1() const { return m_timer1; }
    // Menus, toolbar, icons, Timer2/Timer3, settings dialog (null before
    // start-up step 3 or when start-up stopped earlier).
    MainCommands* commands() const { return m_commands; }
    ReadFailureNotice* autoReadFailures() const { return m_autoReadFailures; }

    // The history window (made on first use) and the options dialog
    // (orvanta-options.ini, made anew each time it is opened).
    HistoryWindow* historyWindow();
    void showHistory();
    OptionsDialog* showOptions();
    // The drag across the 24-hour chart.
    ChartDrag* chartDrag() const { return m_chartDrag; }
    // The report window and exports on what is shown (the live table or the period).
    ReportCommands* shownReports();

Q_SIGNALS:
    // After every read, successful or not (ok false: nothing changed).
    void readFinished(bool ok);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showDrillDown(const QString& event, const DrillDownResult& result);
    struct Placement;

    void buildControls();
    void placeControls();
    void runStartup();
    void installCommands();
    void connectConsole();
    bool fail(const QString& error);
    void showMessage(const QString& title, const QString& text);

    void endPleaseWait();
    void onTableReplaced(const ReadReport& report);
    void onReadFailed(const QString& error);
    void onTableCleared();
    void onAlertsAppended();
    void onImportProgress(qint64 alertsRead, qint64 bytesDone, qint64 bytesTotal);

    void connectHistory();
    void onPeriodShown();
    void onLiveShown();
    void onShownChanged();
    void onChartMinutes(int fromMinute, int toMinute);
    void replayTick();
    QString optionsPath() const;

    void redrawChart();
    void onRefresh(int views);
    void plottingTick();
    void fitHourLabels();

    QString m_programDir;
    // The console the window shows; the panels hold references to it.
    AlertConsole m_console;
    QString m_startupError;
    QStringList m_startupNotices;
    Colours m_colours {};
    int m_chartCeiling = 30;
    int m_activityBarWidth = 0;
    qint64 m_chartColourShown = 0;
    bool m_chartDrawn = false;
    MessageSink m_messageSink;
    MapPlotter m_plotter;
    ViewRefresher m_refresher;

    ReadTrigger m_trigger = ReadTrigger::Operator;
    // The SQL day of the running or last read (empty for a log read).
    QString m_readDay;
    ReadFailureNotice* m_autoReadFailures = nullptr;

    QWidget* m_client = nullptr;
    QWidget* m_toolbarArea = nullptr;
    std::array<PictureSurface*, 3> m_picture3 {};
    QFrame* m_frame1 = nullptr;
    QLabel* m_label9 = nullptr;
    QLabel* m_label8 = nullptr;
    QLabel* m_label2 = nullptr;
    QLabel* m_label3 = nullptr;
    QLabel* m_logSel = nullptr;
    QLineEdit* m_logDate = nullptr;
    QLabel* m_label4 = nullptr;
    QLabel* m_sidmsg = nullptr;
    ElidedLabel* m_readSummary = nullptr;
    ElidedLabel* m_linkStatus = nullptr;
    PictureSurface* m_picture1 = nullptr;
    QLabel* m_label10 = nullptr;
    QLabel* m_label6 = nullptr;
    PictureSurface* m_picture2 = nullptr;
    QLabel* m_label5 = nullptr;
    GridSurface* m_grid = nullptr;
    QTimer* m_timer1 = nullptr;
    MainCommands* m_commands = nullptr;
    RealtimePanel* m_realtime = nullptr;
    std::vector<Placement> m_placements;
    ReportCommands* m_liveReports = nullptr;
    ReportCommands* m_periodReports = nullptr;
    HistoryWindow* m_history = nullptr;
    ChartDrag* m_chartDrag = nullptr;
    QTimer* m_replayTimer = nullptr;
};
