#include "shell/ui/history_window.h"

#include "base/ui/notice_box.h"
#include "shell/alert_console.h"
#include "view/ui/report_commands.h"
#include "view/ui/timeline_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace {

struct Speed {
    const char* caption;
    double factor;
};
const Speed kSpeeds[] = { { "実時間", 1 }, { "60倍", 60 }, { "3,600倍", 3600 }, { "86,400倍", 86400 } };
constexpr int kDefaultSpeed = 2;

QLabel* plainLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QLatin1String(name));
    return label;
}

qint64 nowUs() { return QDateTime::currentMSecsSinceEpoch() * 1000; }

} // namespace

HistoryWindow::HistoryWindow(AlertConsole& console, ReportCommands* reports, int keepDays, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_console(console)
    , m_session(console.period())
    , m_reports(reports)
    , m_keepDays(std::max(1, keepDays))
{
    setWindowTitle(QStringLiteral("履歴"));
    setObjectName(QStringLiteral("HistoryWindow"));
    buildControls();
    connect(&m_session, &PeriodSession::periodShown, this, &HistoryWindow::onPeriodShown);
    connect(&m_session, &PeriodSession::failed, this, [this](const QString& error) {
        m_periodLabel->setText(tr("期間を表示できませんでした。"));
        showNotice(this, error, QMessageBox::Warning);
    });
    connect(&m_session, &PeriodSession::liveShown, this, [this] {
        m_timeline.setSelection(0, 0);
        m_timeline.setMarker(std::numeric_limits<qint64>::min());
        m_periodLabel->setText(tr("ライブ表示中（期間は選ばれていません）"));
        m_view->update();
        updateWidgets();
    });
    connect(&m_session, &PeriodSession::replayMoved, this, &HistoryWindow::onReplayMoved);
    connect(&m_session, &PeriodSession::shownChanged, this, &HistoryWindow::onReplayMoved);
    m_zoneLabel->setText(tr("時刻の表示: %1").arg(m_timeline.zone().caption(nowUs())));
    m_periodLabel->setText(tr("ライブ表示中（期間は選ばれていません）"));
    m_timeline.setRange(nowUs() - qint64(m_keepDays) * kUsPerDay, nowUs());
    updateWidgets();
    resize(820, 360);
}

QPushButton* HistoryWindow::addButton(const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(name));
    return button;
}

QPushButton* HistoryWindow::button(const QString& name) const { return findChild<QPushButton*>(name); }

void HistoryWindow::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_rangeLabel = plainLabel(this, "rangeLabel");
    m_zoneLabel = plainLabel(this, "zoneLabel");
    top->addWidget(m_rangeLabel, 1);
    top->addWidget(m_zoneLabel);
    for (auto [name, caption, run] : { std::tuple { "whole", "全期間", &HistoryWindow::showWholeRange },
                                       std::tuple { "zoomIn", "拡大", &HistoryWindow::zoomIn },
                                       std::tuple { "zoomOut", "縮小", &HistoryWindow::zoomOut } }) {
        QPushButton* b = addButton(name, QString::fromUtf8(caption));
        connect(b, &QPushButton::clicked, this, run);
        top->addWidget(b);
    }
    layout->addLayout(top);
    layout->addLayout(buildSensorRow());

    m_view = new TimelineView(m_timeline, this);
    m_view->setObjectName(QStringLiteral("timeline"));
    connect(m_view, &TimelineView::picked, this, &HistoryWindow::pick);
    connect(m_view, &TimelineView::zoomRequested, this,
            [this](int bucket) { zoomTo(m_timeline.edge(bucket), m_timeline.edge(bucket + 1)); });
    layout->addWidget(m_view, 1);

    m_periodLabel = plainLabel(this, "periodLabel");
    m_periodLabel->setWordWrap(true);
    layout->addWidget(m_periodLabel);

    auto* commands = new QHBoxLayout;
    QPushButton* live = addButton("live", QStringLiteral("ライブに戻る"));
    connect(live, &QPushButton::clicked, this, [this] { m_session.backToLive(); });
    QPushButton* reports = addButton("reports", QStringLiteral("レポート"));
    connect(reports, &QPushButton::clicked, this,
            [this] { m_session.whenStoreReady([this] { m_reports->show_the_reports(); }); });
    QPushButton* csv = addButton("csv", QStringLiteral("CSV書き出し"));
    connect(csv, &QPushButton::clicked, this, [this] { m_session.whenStoreReady([this] { m_reports->csv_save(); }); });
    for (QPushButton* b : { live, reports, csv })
        commands->addWidget(b);
    commands->addStretch(1);
    layout->addLayout(commands);

    auto* replay = new QHBoxLayout;
    QPushButton* play = addButton("play", QStringLiteral("再生"));
    connect(play, &QPushButton::clicked, this, &HistoryWindow::playOrPause);
    QPushButton* step = addButton("step", QStringLiteral("コマ送り"));
    connect(step, &QPushButton::clicked, this, [this] {
        m_session.step();
        updateWidgets();
    });
    QPushButton* stop = addButton("stop", QStringLiteral("再生をやめる"));
    connect(stop, &QPushButton::clicked, this, [this] {
        m_session.stopReplay();
        updateWidgets();
    });
    m_speed = new QComboBox(this);
    m_speed->setObjectName(QStringLiteral("speed"));
    for (const Speed& s : kSpeeds)
        m_speed->addItem(QString::fromUtf8(s.caption), s.factor);
    m_speed->setCurrentIndex(kDefaultSpeed);
    m_session.replay().setSpeed(kSpeeds[kDefaultSpeed].factor);
    connect(m_speed, &QComboBox::currentIndexChanged, this,
            [this] { m_session.replay().setSpeed(m_speed->currentData().toDouble()); });
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("position"));
    m_slider->setRange(0, kSliderSteps);
    connect(m_slider, &QSlider::valueChanged, this, &HistoryWindow::onSliderMoved);
    m_positionLabel = plainLabel(this, "positionLabel");
    replay->addWidget(play);
    replay->addWidget(step);
    replay->addWidget(stop);
    replay->addWidget(new QLabel(QStringLiteral("速度"), this));
    replay->addWidget(m_speed);
    replay->addWidget(m_slider, 1);
    replay->addWidget(m_positionLabel);
    layout->addLayout(replay);
}

QLayout* HistoryWindow::buildSensorRow()
{
    auto* row = new QHBoxLayout;
    m_sensor = new QComboBox(this);
    m_sensor->setObjectName(QStringLiteral("sensor"));
    m_sensor->addItem(tr("すべてのセンサー"), QString());
    m_sensor->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_sensor, &QComboBox::currentIndexChanged, this, &HistoryWindow::onSensorPicked);
    m_perSensor = new QCheckBox(tr("センサー別"), this);
    m_perSensor->setObjectName(QStringLiteral("perSensor"));
    connect(m_perSensor, &QCheckBox::toggled, this, [this](bool on) {
        m_timeline.setPerSensor(on);
        m_view->update();
    });
    m_sensorCounts = plainLabel(this, "sensorCounts");
    m_sensorCounts->setWordWrap(true);
    row->addWidget(new QLabel(tr("センサー"), this));
    row->addWidget(m_sensor);
    row->addWidget(m_perSensor);
    row->addWidget(m_sensorCounts, 1);
    return row;
}

QString HistoryWindow::sensor() const { return m_sensor->currentData().toString(); }

void HistoryWindow::setSensors(const QStringList& sensors)
{
    const QString picked = sensor();
    const QSignalBlocker quiet(m_sensor);
    while (m_sensor->count() > 1)
        m_sensor->removeItem(1);
    for (const QString& name : sensors)
        m_sensor->addItem(name, name);
    // A sensor the history no longer holds stays pickable until another is picked.
    if (!picked.isEmpty() && !sensors.contains(picked))
        m_sensor->addItem(picked, picked);
    m_sensor->setCurrentIndex(std::max(0, m_sensor->findData(picked)));
}

void HistoryWindow::onSensorPicked()
{
    loadTimeline();
    if (m_session.isShown()) {
        HistoryFilter period = m_session.view().filter;
        period.sensor = sensor();
        pick(period);
    }
}

void HistoryWindow::showSensorCounts()
{
    QStringList parts;
    for (const auto& [name, counts] : m_timeline.sensorCounts())
        parts << tr("%1 %L2 件").arg(name).arg(m_timeline.sensorTotal(name));
    m_sensorCounts->setText(parts.join(QStringLiteral("、")));
}

QString HistoryWindow::timeText(qint64 utcUs)
{
    const QString stamp = m_timeline.zone().stampText(utcUs);
    return stamp.left(10) + QLatin1Char(' ') + stamp.mid(11, 5);
}

void HistoryWindow::setKeepDays(int days) { m_keepDays = std::max(1, days); }

void HistoryWindow::showWholeRange()
{
    const qint64 now = nowUs();
    const qint64 first = m_timeline.zone().startOfDay(now - qint64(m_keepDays - 1) * kUsPerDay);
    zoomTo(first, now + 1);
}

void HistoryWindow::zoomTo(qint64 fromUs, qint64 toUs)
{
    m_timeline.setRange(fromUs, toUs);
    loadTimeline();
}

void HistoryWindow::zoomIn()
{
    if (m_timeline.selectionTo() > m_timeline.selectionFrom())
        zoomTo(m_timeline.selectionFrom(), m_timeline.selectionTo());
}

void HistoryWindow::zoomOut()
{
    if (m_timeline.grain() == HistoryTimeline::Grain::Minute) {
        const qint64 day = m_timeline.zone().startOfDay(m_timeline.fromUs());
        zoomTo(day, m_timeline.zone().startOfDay(day + kUsPerDay + 2 * kUsPerHour));
    } else {
        showWholeRange();
    }
}

void HistoryWindow::loadTimeline()
{
    static const char* const grains[] = { "日ごと", "時間ごと", "分ごと" };
    const QString range = tr("%1 ～ %2（%3）")
                              .arg(timeText(m_timeline.fromUs()), timeText(m_timeline.toUs()),
                                   QString::fromUtf8(grains[int(m_timeline.grain())]));
    m_rangeLabel->setText(range + tr(" 読み込み中…"));
    m_view->update();
    const int load = ++m_timelineLoads;
    const HistoryFilter filter { m_timeline.fromUs(), m_timeline.toUs(), sensor() };
    const qint64 base = m_timeline.baseBucketUs();
    auto buckets = std::make_shared<std::vector<HistoryBackend::Bucket>>();
    auto sensors = std::make_shared<QStringList>();
    const bool started = m_session.run(
        [filter, base, buckets, sensors](HistoryBackend& history, QString* error) {
            return history.buckets(filter, base, true, buckets.get(), error) && history.sensors(sensors.get(), error);
        },
        [this, load, range, buckets, sensors](bool ok, const QString& error) {
            if (load != m_timelineLoads)
                return;
            if (ok) {
                setSensors(*sensors);
                m_timeline.setBuckets(*buckets);
                showSensorCounts();
                m_rangeLabel->setText(range + tr(" %L1 件").arg(m_timeline.total()));
            } else {
                m_rangeLabel->setText(range + tr(" 読み込めません"));
                showNotice(this, error, QMessageBox::Warning);
            }
            m_view->update();
            Q_EMIT timelineLoaded(ok);
        });
    if (!started) {
        m_rangeLabel->setText(range + tr(" 履歴がありません"));
        Q_EMIT timelineLoaded(false);
    }
}

void HistoryWindow::pick(const HistoryFilter& picked)
{
    HistoryFilter period = picked;
    period.sensor = sensor();
    m_timeline.setSelection(period.fromUs, period.toUs);
    m_view->update();
    m_periodLabel->setText(tr("期間 %1 ～ %2 を読み込み中…").arg(timeText(period.fromUs), timeText(period.toUs)));
    if (!m_session.show(period))
        showNotice(this, tr("履歴が開かれていないため、期間を表示できません。"), QMessageBox::Warning);
}

void HistoryWindow::onPeriodShown(const PeriodView& view)
{
    m_timeline.setSelection(view.filter.fromUs, view.filter.toUs);
    QString text = tr("期間 %1 ～ %2：%L3 件")
                       .arg(timeText(m_session.replay().fromUs()), timeText(m_session.replay().toUs()))
                       .arg(view.alerts);
    if (!view.filter.sensor.isEmpty())
        text += tr("（センサー %1）").arg(view.filter.sensor);
    if (const QString leftOut = leftOutCaption(view.leftOut); !leftOut.isEmpty())
        text += QStringLiteral("／") + leftOut;
    m_periodLabel->setText(text);
    onReplayMoved();
    updateWidgets();
}

void HistoryWindow::onReplayMoved()
{
    const ReplayPlayer& player = m_session.replay();
    const bool on = m_session.isShown() && m_session.replaying();
    m_timeline.setMarker(on ? player.position() : std::numeric_limits<qint64>::min());
    m_view->update();
    const qint64 span = player.toUs() - player.fromUs();
    {
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(on && span > 0 ? int((player.position() - player.fromUs()) * kSliderSteps / span) : 0);
    }
    m_positionLabel->setText(on ? tr("%1（%L2 / %L3 件）")
                                      .arg(timeText(player.position()))
                                      .arg(player.shown())
                                      .arg(player.total())
                                : QString());
    updateWidgets();
}

void HistoryWindow::onSliderMoved(int value)
{
    if (!m_session.isShown())
        return;
    const ReplayPlayer& player = m_session.replay();
    m_session.seek(player.fromUs() + (player.toUs() - player.fromUs()) * value / kSliderSteps);
}

void HistoryWindow::playOrPause()
{
    if (m_session.replay().isPlaying())
        m_session.pause();
    else
        m_session.play();
    onReplayMoved();
}

void HistoryWindow::updateWidgets()
{
    const bool shown = m_session.isShown();
    for (const char* name : { "live", "reports", "csv" })
        button(QLatin1String(name))->setEnabled(shown);
    for (const char* name : { "play", "step" })
        button(QLatin1String(name))->setEnabled(shown);
    button(QStringLiteral("stop"))->setEnabled(shown && m_session.replaying());
    m_slider->setEnabled(shown);
    button(QStringLiteral("play"))->setText(m_session.replay().isPlaying() ? tr("一時停止") : tr("再生"));
}
