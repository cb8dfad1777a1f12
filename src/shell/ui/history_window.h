#pragma once

// HistoryWindow (caption "履歴"): the history on a timeline and the period
// the operator picks from it. The timeline shows alerts per day over the
// kept days; 拡大 (or a double click on a bar) shows the hours of the
// picked days, then the minutes of the picked hours; 縮小 and 全期間 go
// back out. A drag across the bars (or a click on one) picks a period: the
// console's period session gathers it and the main window's map, chart and
// event list show it; レポート and CSV書き出し run the report window and
// the report CSV on it; ライブに戻る brings the live view back.
//
// Replay: 再生 plays the picked period on the map in time order at the
// chosen speed (実時間, 60倍, 3,600倍, 86,400倍), 一時停止 holds it,
// コマ送り shows the next alert, and the slider jumps anywhere in the period.
// The main window moves a playing replay on every ReplayPlayer::kTickMs
// (PeriodSession::tick) and draws what came in.
//
// Sensors: the sensor box picks one sensor of the history or all of them;
// the timeline, a picked period and so the reports and CSV exports of it
// hold that sensor's alerts only. センサー別 draws one line per sensor on the
// timeline, and the line under it counts the shown range's alerts per sensor.
//
// Times are written in this computer's zone, which the window names. Work on
// the history runs on the session's worker; what fails is told in a box.
// User-interface thread.

#include "view/history_timeline.h"

#include <QWidget>

class AlertConsole;
class PeriodSession;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class ReportCommands;
class TimelineView;
struct PeriodView;

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    // reports: the report window and CSV export on the period store.
    HistoryWindow(AlertConsole& console, ReportCommands* reports, int keepDays, QWidget* parent = nullptr);

    // The kept days the timeline spans (to today, in this computer's zone).
    void setKeepDays(int days);
    // Shows the whole kept period and asks the history for its counts.
    void showWholeRange();
    // Zooms into [fromUs, toUs) (whole buckets of the finer grain) and reloads.
    void zoomTo(qint64 fromUs, qint64 toUs);
    void zoomIn();
    void zoomOut();

    HistoryTimeline& timeline() { return m_timeline; }
    TimelineView* timelineView() const { return m_view; }
    QLabel* periodLabel() const { return m_periodLabel; }
    QLabel* zoneLabel() const { return m_zoneLabel; }
    QPushButton* button(const QString& name) const;
    QComboBox* speedBox() const { return m_speed; }
    QComboBox* sensorBox() const { return m_sensor; }
    QCheckBox* perSensorBox() const { return m_perSensor; }
    QLabel* sensorCountsLabel() const { return m_sensorCounts; }
    // The sensor picked in the sensor box (empty: every sensor).
    QString sensor() const;
    QSlider* slider() const { return m_slider; }
    static constexpr int kSliderSteps = 1000;

Q_SIGNALS:
    // The timeline's counts arrived (ok) or could not be read.
    void timelineLoaded(bool ok);

private:
    void buildControls();
    QLayout* buildSensorRow();
    void setSensors(const QStringList& sensors);
    void onSensorPicked();
    void showSensorCounts();
    void loadTimeline();
    void pick(const HistoryFilter& period);
    void onPeriodShown(const PeriodView& view);
    void onReplayMoved();
    void onSliderMoved(int value);
    void playOrPause();
    void updateWidgets();
    QString timeText(qint64 utcUs);
    QPushButton* addButton(const char* name, const QString& caption);

    AlertConsole& m_console;
    PeriodSession& m_session;
    ReportCommands* m_reports;
    int m_keepDays;
    HistoryTimeline m_timeline;
    TimelineView* m_view = nullptr;
    QLabel* m_rangeLabel = nullptr;
    QLabel* m_zoneLabel = nullptr;
    QLabel* m_periodLabel = nullptr;
    QLabel* m_positionLabel = nullptr;
    QComboBox* m_speed = nullptr;
    QComboBox* m_sensor = nullptr;
    QCheckBox* m_perSensor = nullptr;
    QLabel* m_sensorCounts = nullptr;
    QSlider* m_slider = nullptr;
    QWidget* m_buttonRow = nullptr;
    QWidget* m_replayRow = nullptr;
    int m_timelineLoads = 0; // the newest load wins
};
