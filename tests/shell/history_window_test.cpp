#include "shell/ui/history_window.h"

#include "base/console_options.h"
#include "shell/ui/main_commands.h"
#include "shell/ui/main_window.h"
#include "shell/ui/options_dialog.h"
#include "store/sqlite_history.h"
#include "view/report_query.h"
#include "view/ui/chart_drag.h"
#include "view/ui/grid_surface.h"
#include "view/ui/picture_surface.h"
#include "view/ui/report_commands.h"
#include "view/ui/timeline_view.h"
#include "shell_test_support.h"
#include "history_alerts.h"
#include "test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

// The history window, the chart's drag, the replay controls and the options
// dialog on a real main window over a real SQLite history (TZ=UTC: this
// computer's zone is UTC).

namespace {

constexpr qint64 kMinute = qint64(60) * 1000 * 1000;
constexpr qint64 kDay = 1440 * kMinute;

qint64 startOfTodayUs()
{
    return QDateTime(QDate::currentDate(), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
}

using testsupport::historyAlert;

void drag(QWidget* widget, double x1, double x2)
{
    const int y = widget->height() / 2;
    const auto send = [widget](QEvent::Type type, double x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF at(x, y);
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, x1, y, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, (x1 + x2) / 2, y, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, x2, y, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, x2, y, Qt::LeftButton, Qt::NoButton);
}

// The box shown over parent.
QMessageBox* visibleBox(QWidget* parent)
{
    for (QMessageBox* box : parent->findChildren<QMessageBox*>())
        if (box->isVisible())
            return box;
    return nullptr;
}

class HistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.ok());
        today = startOfTodayUs();
        // Two days ago: two events at 10:00 and 10:30 (located), one at 11:00
        // without a location; yesterday: two at 22:15 and 23:50.
        const QString ping = QStringLiteral("ICMP PING"), scan = QStringLiteral("SCAN nmap");
        std::vector<HistoryAlert> batch {
            historyAlert(today - 2 * kDay + 600 * kMinute, ping, QStringLiteral("198.51.100.1"), true),
            historyAlert(today - 2 * kDay + 630 * kMinute, scan, QStringLiteral("198.51.100.2"), true),
            historyAlert(today - 2 * kDay + 660 * kMinute, scan, QStringLiteral("203.0.113.9"), false),
            historyAlert(today - kDay + 1335 * kMinute, ping, QStringLiteral("198.51.100.3"), true),
            historyAlert(today - kDay + 1430 * kMinute, ping, QStringLiteral("198.51.100.4"), true),
        };
        QString error;
        ASSERT_TRUE(history.open(folder.filePath(SqliteHistory::defaultFileName()), &error)) << qPrintable(error);
        HistoryAppendCounts counts;
        ASSERT_TRUE(history.append(batch, &counts, &error)) << qPrintable(error);
        window = std::make_unique<Form1>(folder.path());
        ASSERT_TRUE(window->startupOk()) << qPrintable(window->startupError());
        window->setMessageSink([this](const QString&, const QString& text) { messages << text; });
        window->show();
        QObject::connect(&period(), &PeriodSession::periodShown, [this] { ++shown; });
    }

    PeriodSession& period() { return window->console().period(); }

    bool showPeriod(const HistoryFilter& filter)
    {
        const int before = shown;
        return period().show(filter)
            && testsupport::spinUntil([&] { return shown > before && period().isStoreReady(); });
    }

    HistoryWindow* openHistory()
    {
        window->showHistory();
        HistoryWindow* w = window->historyWindow();
        w->resize(900, 360);
        EXPECT_TRUE(testsupport::spinUntil([w] { return w->timeline().total() > 0; }));
        return w;
    }

    // The report CSV of what is shown, saved through the menu to name in the folder.
    QByteArray saveReportCsv(const QString& name)
    {
        ReportCommands* reports = window->shownReports();
        const QString csv = folder.filePath(name);
        reports->setFilePicker([csv](QWidget*, QString* picked, const QString&, const QString&) {
            *picked = csv;
            return true;
        });
        reports->setMessageSink([this](const QString& text) { messages << text; });
        window->commands()->action(QStringLiteral("csv_save"))->trigger();
        QFile file(csv);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(csv);
        return file.readAll();
    }

    qint64 historyCount(const HistoryFilter& filter)
    {
        qint64 n = -1;
        QString error;
        EXPECT_TRUE(history.count(filter, &n, &error)) << qPrintable(error);
        return n;
    }

    testsupport::ProgramFolderCopy folder;
    SqliteHistory history;
    std::unique_ptr<Form1> window;
    QStringList messages;
    qint64 today = 0;
    int shown = 0;
};

TEST_F(HistoryWindowTest, ADragAcrossTheTimelineShowsThosewholeDaysOnMapChartAndList)
{
    HistoryWindow* w = openHistory();
    HistoryTimeline& timeline = w->timeline();
    EXPECT_EQ(timeline.grain(), HistoryTimeline::Grain::Day);
    EXPECT_EQ(timeline.total(), 5);
    EXPECT_EQ(w->zoneLabel()->text(), QStringLiteral("時刻の表示: UTC"));

    // From the middle of the day before yesterday to the middle of yesterday.
    TimelineView* view = w->timelineView();
    const int width = view->width();
    const int before = shown;
    drag(view, timeline.xOf(today - 2 * kDay + kDay / 2, width), timeline.xOf(today - kDay / 2, width));
    ASSERT_TRUE(testsupport::spinUntil([&] { return shown > before; }));

    const PeriodView& v = period().view();
    EXPECT_EQ(v.filter.fromUs, today - 2 * kDay);
    EXPECT_EQ(v.filter.toUs, today);
    EXPECT_EQ(v.alerts, historyCount(v.filter));
    EXPECT_EQ(v.alerts, 5);
    EXPECT_TRUE(w->periodLabel()->text().contains(QStringLiteral("5 件"))) << qPrintable(w->periodLabel()->text());
    // The main window draws the period: 4 lines, 1 unlocated, both events listed, 10:00 on the chart.
    EXPECT_EQ(window->console().shownPoints().count(), 4);
    EXPECT_EQ(window->mapPlotter().unlocated(), (UnlocatedCount { 1, 1 }));
    EXPECT_EQ(window->MSFlexGrid1()->textAt(1, 1), QStringLiteral("ICMP PING"));
    EXPECT_EQ(window->MSFlexGrid1()->textAt(2, 1), QStringLiteral("SCAN nmap"));
    EXPECT_EQ(window->console().shownHistogram().at(600), 1);
    EXPECT_EQ(window->console().shownHistogram().total(), 5);
    EXPECT_TRUE(shelltest::saveScreenshot(w, QStringLiteral("history_window")));

    // A double click on yesterday zooms to its hours.
    w->zoomTo(today - kDay, today);
    ASSERT_TRUE(testsupport::spinUntil([&] { return timeline.total() == 2; }));
    EXPECT_EQ(timeline.grain(), HistoryTimeline::Grain::Hour);
    EXPECT_EQ(timeline.count(22), 1);
    EXPECT_EQ(timeline.count(23), 1);

    // The event list's drill-down runs on the period: two scans, one of them with a place.
    int drilled = 0;
    QObject::connect(&window->console(), &AlertConsole::drillDownFinished, [&] { ++drilled; });
    window->console().startDrillDown(QStringLiteral("SCAN nmap"), Qt::red);
    ASSERT_TRUE(testsupport::spinUntil([&] { return drilled > 0; }));
    EXPECT_EQ(window->console().shownPoints().count(), 1);
    EXPECT_EQ(window->console().shownHistogram().total(), 2);

    w->button(QStringLiteral("live"))->click();
    EXPECT_FALSE(period().isShown());
    EXPECT_EQ(&window->console().shownPoints(), &window->console().pointList());
    EXPECT_EQ(window->console().shownHistogram().total(), 0);
}

TEST_F(HistoryWindowTest, ADragAcrossTheChartNarrowsMapAndListToThoseMinutes)
{
    ASSERT_TRUE(showPeriod({ today - 2 * kDay, today, {} }));
    PictureSurface* chart = window->Picture2();
    const int width = chart->width();
    // 09:55 to 10:45: the two located alerts of that morning, not 11:00 nor the evening.
    drag(chart, (595 + 0.5) * width / 1440, (645 + 0.5) * width / 1440);
    EXPECT_TRUE(period().isNarrowed());
    EXPECT_EQ(period().narrowedAlerts(), 2);
    EXPECT_EQ(window->console().shownPoints().count(), 2);
    EXPECT_EQ(window->MSFlexGrid1()->textAt(1, 0).toInt() + window->MSFlexGrid1()->textAt(2, 0).toInt(), 2);
    EXPECT_TRUE(window->sidmsg()->text().startsWith(QStringLiteral("09:55 ～ 10:45"))) << qPrintable(window->sidmsg()->text());
    // The chart keeps the whole period; a click on it brings the whole map back.
    EXPECT_EQ(window->console().shownHistogram().total(), 5);
    Q_EMIT chart->clicked(0);
    EXPECT_FALSE(period().isNarrowed());
    EXPECT_EQ(window->console().shownPoints().count(), 4);
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));

    // ChartDrag's minutes run across the whole width.
    EXPECT_EQ(ChartDrag::minuteAt(0, 720), 0);
    EXPECT_EQ(ChartDrag::minuteAt(719.9, 720), 1439);
    EXPECT_EQ(ChartDrag::minuteAt(360, 720), 720);
}

TEST_F(HistoryWindowTest, ReplayControlsStepSeekAndSetTheSpeed)
{
    HistoryWindow* w = openHistory();
    ASSERT_TRUE(showPeriod({ today - 2 * kDay, today, {} }));
    ReplayPlayer& player = period().replay();
    EXPECT_TRUE(w->button(QStringLiteral("play"))->isEnabled());

    w->button(QStringLiteral("step"))->click();
    EXPECT_TRUE(period().replaying());
    EXPECT_EQ(player.shown(), 1);
    EXPECT_EQ(window->console().shownPoints().count(), 1);
    EXPECT_EQ(window->console().shownHistogram().total(), 1);

    // The slider's middle is noon of the second day: three alerts before it.
    w->slider()->setValue(HistoryWindow::kSliderSteps / 2);
    EXPECT_EQ(player.position(), today - kDay);
    EXPECT_EQ(player.shown(), 3);
    EXPECT_EQ(window->console().shownUnlocated(), (UnlocatedCount { 1, 1 }));

    w->speedBox()->setCurrentIndex(3);
    EXPECT_EQ(player.speed(), 86400);
    w->button(QStringLiteral("play"))->click();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(w->button(QStringLiteral("play"))->text(), QStringLiteral("一時停止"));
    // A day a second: the plotting ticks bring in the rest within two seconds.
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.atEnd(); }, 5000));
    EXPECT_EQ(player.shown(), 5);
    EXPECT_EQ(window->console().shownPoints().count(), 4);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(w->slider()->value(), HistoryWindow::kSliderSteps);

    w->button(QStringLiteral("stop"))->click();
    EXPECT_FALSE(period().replaying());
    EXPECT_EQ(window->console().shownHistogram().total(), 5);
}

TEST_F(HistoryWindowTest, ReportsAndTheCsvExportRunOnThePeriod)
{
    ASSERT_TRUE(showPeriod({ today - kDay, today, {} }));
    ReportCommands* reports = window->shownReports();
    const QByteArray bytes = saveReportCsv(QStringLiteral("period.csv"));
    // Yesterday holds two pings and no scan.
    EXPECT_TRUE(bytes.contains(" 2 ,ICMP PING,")) << bytes.constData();
    EXPECT_FALSE(bytes.contains("SCAN nmap"));
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));

    period().backToLive();
    EXPECT_NE(window->shownReports(), reports);
}

TEST_F(HistoryWindowTest, ThePictureComesFirstAndWhatReadsThePeriodStoreWaitsForIt)
{
    ASSERT_TRUE(showPeriod({ today - kDay, today, {} }));
    // Now the two days: when the picture is up, the store still holds yesterday.
    bool readyAtPicture = true, ran = false, narrowed = true;
    QString refusal;
    qint64 rowsWhenRun = -1;
    QMetaObject::Connection watch = QObject::connect(&period(), &PeriodSession::periodShown, [&] {
        readyAtPicture = period().isStoreReady();
        period().whenStoreReady([&] {
            ran = true;
            report_query::countAlerts(period().store(), &rowsWhenRun, nullptr);
        });
        narrowed = period().narrowToMinutes(period().store(), 0, 1439, Qt::red, &refusal);
    });
    const int before = shown;
    ASSERT_TRUE(period().show({ today - 2 * kDay, today, {} }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return shown > before; }));
    EXPECT_FALSE(readyAtPicture);
    EXPECT_FALSE(narrowed);
    EXPECT_TRUE(refusal.contains(QStringLiteral("準備"))) << qPrintable(refusal);
    EXPECT_EQ(period().view().alerts, 5);
    ASSERT_TRUE(testsupport::spinUntil([&] { return ran; }));
    EXPECT_EQ(rowsWhenRun, 5);

    // An action waiting for a store the live view dropped never runs.
    bool stale = false;
    QObject::disconnect(watch);
    watch = QObject::connect(&period(), &PeriodSession::periodShown, [&] {
        period().whenStoreReady([&] { stale = true; });
        period().backToLive();
    });
    ASSERT_TRUE(period().show({ today - kDay, today, {} }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !period().isBusy(); }));
    QObject::disconnect(watch);
    EXPECT_FALSE(stale);
}

TEST_F(HistoryWindowTest, ASensorPickedNarrowsTimelinePeriodReportsAndCsvToIt)
{
    // A second sensor saw one scan yesterday at noon.
    QString error;
    HistoryAppendCounts counts;
    const std::vector<HistoryAlert> other { historyAlert(today - kDay + 720 * kMinute, QStringLiteral("SCAN nmap"),
                                                         QStringLiteral("198.51.100.9"), true,
                                                         QStringLiteral("sensor-b")) };
    ASSERT_TRUE(history.append(other, &counts, &error)) << qPrintable(error);

    HistoryWindow* w = openHistory();
    QComboBox* sensors = w->sensorBox();
    ASSERT_TRUE(testsupport::spinUntil([&] { return sensors->count() == 3; }));
    EXPECT_EQ(sensors->itemText(0), QStringLiteral("すべてのセンサー"));
    EXPECT_EQ(sensors->itemText(1), QStringLiteral("sensor-a"));
    EXPECT_EQ(sensors->itemText(2), QStringLiteral("sensor-b"));
    EXPECT_EQ(w->sensorCountsLabel()->text(), QStringLiteral("sensor-a 5 件、sensor-b 1 件"));

    // One line per sensor: the second sensor's line is drawn in its own colour.
    w->perSensorBox()->setChecked(true);
    QImage image(900, 160, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        w->timeline().draw(painter, image.rect());
    }
    bool red = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            red = red || image.pixel(x, y) == qRgb(220, 0, 0);
    EXPECT_TRUE(red);

    sensors->setCurrentIndex(2);
    ASSERT_TRUE(testsupport::spinUntil([&] { return w->timeline().total() == 1; }));
    TimelineView* view = w->timelineView();
    const int before = shown;
    drag(view, w->timeline().xOf(today - kDay / 2, view->width()), w->timeline().xOf(today - kDay / 2, view->width()));
    ASSERT_TRUE(testsupport::spinUntil([&] { return shown > before; }));
    const PeriodView& v = period().view();
    EXPECT_EQ(v.filter.sensor, QStringLiteral("sensor-b"));
    EXPECT_EQ(v.alerts, 1);
    EXPECT_EQ(v.alerts, historyCount(v.filter));
    EXPECT_TRUE(w->periodLabel()->text().contains(QStringLiteral("センサー sensor-b"))) << qPrintable(w->periodLabel()->text());
    EXPECT_EQ(window->console().shownPoints().count(), 1);
    ASSERT_TRUE(testsupport::spinUntil([&] { return period().isStoreReady(); }));

    // The reports' CSV of the period holds that sensor's scan and none of the other's pings.
    const QByteArray bytes = saveReportCsv(QStringLiteral("sensor.csv"));
    EXPECT_TRUE(bytes.contains(" 1 ,SCAN nmap,")) << bytes.constData();
    EXPECT_FALSE(bytes.contains("ICMP PING"));

    // Back to every sensor: the period shown is gathered again with all of them.
    const int again = shown;
    sensors->setCurrentIndex(0);
    ASSERT_TRUE(testsupport::spinUntil([&] { return shown > again; }));
    EXPECT_TRUE(period().view().filter.sensor.isEmpty());
    EXPECT_EQ(period().view().alerts, 3);
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
}

TEST_F(HistoryWindowTest, TheOptionsDialogSavesWhatItShowsAndRefusesAZoneItCannotRead)
{
    OptionsDialog* dialog = window->showOptions();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->historyOn()->isChecked());
    EXPECT_EQ(dialog->keepDays()->value(), 90);
    dialog->historyOn()->setChecked(false);
    EXPECT_FALSE(dialog->keepDays()->isEnabled());
    dialog->keepDays()->setValue(30);
    dialog->maxMegabytes()->setValue(512);
    dialog->sensorZone()->setText(QStringLiteral("Asia/Tokyo"));
    dialog->sqlServerZone()->setText(QStringLiteral("UTC"));
    dialog->logFormat()->setCurrentIndex(dialog->logFormat()->findData(QStringLiteral("fast")));
    dialog->logSensorName()->setText(QStringLiteral("dmz-1"));
    ASSERT_TRUE(dialog->save());

    const QString path = folder.filePath(consoleOptionsFileName());
    ConsoleOptions expected;
    expected.historyOn = false;
    expected.historyKeepDays = 30;
    expected.historyMaxMegabytes = 512;
    expected.sensorZone = QStringLiteral("Asia/Tokyo");
    expected.sqlServerZone = QStringLiteral("UTC");
    expected.logFormat = QStringLiteral("fast");
    expected.logSensorName = QStringLiteral("dmz-1");
    const ConsoleOptionsLoad load = loadConsoleOptions(path);
    EXPECT_EQ(load.options, expected);
    EXPECT_TRUE(load.problems.isEmpty()) << qPrintable(load.problems);

    // Opened again it shows what was saved; a zone no one knows is refused in a box.
    dialog->close();
    dialog = window->showOptions();
    EXPECT_EQ(dialog->options(), expected);
    dialog->sqlServerZone()->setText(QStringLiteral("Mars/Olympus_Mons"));
    EXPECT_FALSE(dialog->save());
    QMessageBox* box = visibleBox(dialog);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QStringLiteral("Mars/Olympus_Mons"))) << qPrintable(box->text());
    EXPECT_TRUE(box->text().contains(QStringLiteral("SQL サーバーの時間帯")));
    box->close();
    EXPECT_EQ(loadConsoleOptions(path).options, expected);
    EXPECT_TRUE(shelltest::saveScreenshot(dialog, QStringLiteral("options_dialog")));
}

} // namespace
