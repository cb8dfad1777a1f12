#pragma once

// OptionsDialog (caption "履歴と時刻の設定"): the options of
// orvanta-options.ini the operator sets here: whether the history is kept,
// for how many days and up to what size, the sensor's and the SQL server's
// time zones, the alert log's format and the log's sensor name. The other
// options (the history's database, the named sensors) pass through unchanged.
//   OptionsDialog dialog(programDir + "/orvanta-options.ini", options, window);
//   connect(&dialog, &OptionsDialog::saved, ..., [](const ConsoleOptions& o) { ... });
//
// 保存 checks the zones (empty, "UTC" or an IANA name this computer knows):
// a zone that does not read is named in a box and nothing is saved; then the
// whole file is written (writeConsoleOptions; a failure is told in a box and
// the old file stays) and the dialog closes. キャンセル leaves everything as
// it was. User-interface thread.

#include "base/console_options.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(const QString& path, const ConsoleOptions& options, QWidget* parent = nullptr);

    // Fills the form from options (kept for the fields it does not show).
    void setOptions(const ConsoleOptions& options);
    // The options as the form holds them.
    ConsoleOptions options() const;
    // What 保存 does; false when a zone was refused or the file not written.
    bool save();

    QCheckBox* historyOn() const { return m_historyOn; }
    QSpinBox* keepDays() const { return m_keepDays; }
    QSpinBox* maxMegabytes() const { return m_maxMegabytes; }
    QLineEdit* sensorZone() const { return m_sensorZone; }
    QLineEdit* sqlServerZone() const { return m_sqlServerZone; }
    QComboBox* logFormat() const { return m_logFormat; }
    QLineEdit* logSensorName() const { return m_logSensorName; }

Q_SIGNALS:
    void saved(const ConsoleOptions& options);

private:
    bool zoneReads(QLineEdit* field, const QString& what);
    void updateWidgets();

    QString m_path;
    ConsoleOptions m_kept;
    QCheckBox* m_historyOn = nullptr;
    QSpinBox* m_keepDays = nullptr;
    QSpinBox* m_maxMegabytes = nullptr;
    QLineEdit* m_sensorZone = nullptr;
    QLineEdit* m_sqlServerZone = nullptr;
    QComboBox* m_logFormat = nullptr;
    QLineEdit* m_logSensorName = nullptr;
};
