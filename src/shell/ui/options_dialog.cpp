#include "shell/ui/options_dialog.h"

#include "base/stamp_clock.h"
#include "base/ui/notice_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

struct FormatChoice {
    const char* key;
    const char* caption;
};

const FormatChoice kFormats[] = {
    { "auto", "自動判別" },
    { "full", "full（完全形式）" },
    { "fast", "fast（1 行形式）" },
    { "eve", "EVE JSON" },
    { "snort3json", "Snort 3 JSON" },
};

QLineEdit* zoneField(QWidget* parent, const char* name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setPlaceholderText(QStringLiteral("空欄でこのコンピューターの時間帯（UTC、Asia/Tokyo など）"));
    return field;
}

} // namespace

OptionsDialog::OptionsDialog(const QString& path, const ConsoleOptions& options, QWidget* parent)
    : QDialog(parent)
    , m_path(path)
{
    setWindowTitle(QStringLiteral("履歴と時刻の設定"));
    setObjectName(QStringLiteral("OptionsDialog"));
    auto* form = new QFormLayout;

    m_historyOn = new QCheckBox(QStringLiteral("すべての警告を履歴 orvanta-history.db に残す"), this);
    m_historyOn->setObjectName(QStringLiteral("historyOn"));
    form->addRow(QStringLiteral("履歴"), m_historyOn);
    m_keepDays = new QSpinBox(this);
    m_keepDays->setObjectName(QStringLiteral("keepDays"));
    m_keepDays->setRange(1, 36500);
    m_keepDays->setSuffix(QStringLiteral(" 日"));
    form->addRow(QStringLiteral("保存期間"), m_keepDays);
    m_maxMegabytes = new QSpinBox(this);
    m_maxMegabytes->setObjectName(QStringLiteral("maxMegabytes"));
    m_maxMegabytes->setRange(0, 1 << 30);
    m_maxMegabytes->setSuffix(QStringLiteral(" MB"));
    m_maxMegabytes->setSpecialValueText(QStringLiteral("上限なし"));
    form->addRow(QStringLiteral("最大サイズ"), m_maxMegabytes);

    m_sensorZone = zoneField(this, "sensorZone");
    form->addRow(QStringLiteral("センサーの時間帯"), m_sensorZone);
    m_sqlServerZone = zoneField(this, "sqlServerZone");
    form->addRow(QStringLiteral("SQL サーバーの時間帯"), m_sqlServerZone);

    m_logFormat = new QComboBox(this);
    m_logFormat->setObjectName(QStringLiteral("logFormat"));
    for (const FormatChoice& f : kFormats)
        m_logFormat->addItem(QString::fromUtf8(f.caption), QString::fromLatin1(f.key));
    form->addRow(QStringLiteral("ログの形式"), m_logFormat);
    m_logSensorName = new QLineEdit(this);
    m_logSensorName->setObjectName(QStringLiteral("logSensorName"));
    m_logSensorName->setPlaceholderText(QStringLiteral("空欄でログのファイル名か URL のホスト名"));
    form->addRow(QStringLiteral("ログのセンサー名"), m_logSensorName);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("保存"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (save())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_historyOn, &QCheckBox::toggled, this, &OptionsDialog::updateWidgets);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    auto* note = new QLabel(QStringLiteral("時刻はこのコンピューターの時間帯（%1）で表示します。")
                                .arg(QString::fromUtf8(QTimeZone::systemTimeZoneId())),
                            this);
    note->setTextFormat(Qt::PlainText);
    layout->addWidget(note);
    layout->addWidget(buttons);
    setOptions(options);
}

void OptionsDialog::setOptions(const ConsoleOptions& options)
{
    m_kept = options;
    m_historyOn->setChecked(options.historyOn);
    m_keepDays->setValue(options.historyKeepDays);
    m_maxMegabytes->setValue(int(std::min<qint64>(options.historyMaxMegabytes, m_maxMegabytes->maximum())));
    m_sensorZone->setText(options.sensorZone);
    m_sqlServerZone->setText(options.sqlServerZone);
    const int format = m_logFormat->findData(options.logFormat);
    m_logFormat->setCurrentIndex(format >= 0 ? format : 0);
    m_logSensorName->setText(options.logSensorName);
    updateWidgets();
}

ConsoleOptions OptionsDialog::options() const
{
    ConsoleOptions o = m_kept;
    o.historyOn = m_historyOn->isChecked();
    o.historyKeepDays = m_keepDays->value();
    o.historyMaxMegabytes = m_maxMegabytes->value();
    o.sensorZone = m_sensorZone->text().trimmed();
    o.sqlServerZone = m_sqlServerZone->text().trimmed();
    o.logFormat = m_logFormat->currentData().toString();
    o.logSensorName = m_logSensorName->text().trimmed();
    return o;
}

void OptionsDialog::updateWidgets()
{
    m_keepDays->setEnabled(m_historyOn->isChecked());
    m_maxMegabytes->setEnabled(m_historyOn->isChecked());
}

bool OptionsDialog::zoneReads(QLineEdit* field, const QString& what)
{
    const QString zone = field->text().trimmed();
    if (StampClock::zoneFromSetting(zone))
        return true;
    showNotice(this,
               tr("%1「%2」はこのコンピューターの知らない時間帯です。\n"
                  "空欄（このコンピューターの時間帯）、UTC、または Asia/Tokyo のような IANA の名前を入れてください。")
                   .arg(what, zone),
               QMessageBox::Warning);
    field->setFocus();
    field->selectAll();
    return false;
}

bool OptionsDialog::save()
{
    if (!zoneReads(m_sensorZone, QStringLiteral("センサーの時間帯"))
        || !zoneReads(m_sqlServerZone, QStringLiteral("SQL サーバーの時間帯")))
        return false;
    const ConsoleOptions o = options();
    QString error;
    if (!writeConsoleOptions(m_path, o, &error)) {
        showNotice(this, tr("設定を保存できません。\n（%1）").arg(error), QMessageBox::Warning);
        return false;
    }
    m_kept = o;
    Q_EMIT saved(o);
    return true;
}
