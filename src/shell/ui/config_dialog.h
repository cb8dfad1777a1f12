#pragma once

// config: the settings dialog (caption "設定"), and the routines that read
// orvanta.ini into the settings record and apply it.
//
// The dialog edits the settings record of the main window, which it is given.
// It is created once at start-up, then only shown (modeless) and hidden; its
// Save button ("設定") writes the file, reads it back and applies it. Closing
// it with the close box discards the edits on screen. What the settings change
// in the main window is told by signals, so the main window and its commands
// decide how to show it.

#include "base/settings.h"

#include <QDialog>
#include <QString>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class config : public QDialog {
    Q_OBJECT
public:
    // record: the settings record of the run (owned by the main window).
    // iniPath: orvanta.ini in the program folder.
    config(Settings& record, const QString& iniPath, QWidget* parent = nullptr);

    // Reads orvanta.ini into the record and applies it: fills the dialog and
    // the main window (set_config_data), starts or stops automatic reading
    // (start_auto_read) and emits applied(). A missing or unreadable file
    // leaves the design values in the record, a line that does not read the
    // design value of that line only; loadError() then says why (empty after
    // a good read). Never fails otherwise.
    void init_config();
    const QString& loadError() const { return m_loadError; }

    // Copies the record into the dialog's fields and, through the signals,
    // into the main window (Label3, the server menu, the log-source row).
    void set_config_data();

    // Automatic reading on: autoReadStarted(Text4 as it stands). Off (interval
    // 0): autoReadStopped(), so that a saved 0 really stops it.
    void start_auto_read();

    // Save ("設定"): refuses, with a message, values the file cannot hold, and
    // reports a file that cannot be written; otherwise writes orvanta.ini,
    // reads it back, applies it and hides the dialog. True when saved.
    bool save();

    // The file-open dialog of the key paths' Browse buttons: the chosen full path, or
    // "orvanta" (the initial file name) when cancelled.
    QString choose_file();
    // The log location's Browse button: a file-open dialog starting at the
    // path on screen; the chosen full path replaces it (cancel keeps it).
    void choose_log_file();

    // The source the option buttons select on screen.
    LogSource selectedSource() const;

    // Where messages for the user go (default: a box over this dialog). Tests
    // replace it.
    using MessageSink = std::function<void(const QString& text)>;
    void setMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }

    // Controls by their design names (arrays by index).
    QLineEdit* Text1() const { return m_text1; }
    QLineEdit* Text2() const { return m_text2; }
    QLineEdit* Text4() const { return m_text4; }
    QLineEdit* Text7() const { return m_text7; }
    QCheckBox* Check1() const { return m_check1; }
    QRadioButton* log_option(int i) const { return m_logOption.at(size_t(i)); }
    QPushButton* sql_button() const { return m_sqlButton; }
    QPushButton* log_browse() const { return m_logBrowse; }
    QLineEdit* Text5(int i) const { return m_rows.at(size_t(i)).name; }
    QLineEdit* Text6(int i) const { return m_rows.at(size_t(i)).address; }
    QLineEdit* Text8(int i) const { return m_rows.at(size_t(i)).keyPath; }
    QPushButton* Command2(int i) const { return m_rows.at(size_t(i)).browse; }
    QPushButton* Command1() const { return m_save; }

Q_SIGNALS:
    void ownHostChanged(const QString& address); // Label3
    void serverNamesChanged(const QStringList& names); // svr menu captions, 5 names
    void logSourceSelected(LogSource source); // the main window's log-source row
    void autoReadStarted(const QString& intervalText);
    void autoReadStopped();
    void sqlSettingsRequested(); // the "SQLデータベース" button
    void applied(); // after every init_config

public:
    // Esc and the close box: the edits on screen are discarded, the fields
    // (and the main window's log-source row) go back to the record.
    void reject() override;

private:
    struct ServerRow {
        QLineEdit* name = nullptr;
        QLineEdit* address = nullptr;
        QLineEdit* keyPath = nullptr;
        QPushButton* browse = nullptr;
    };

    void buildControls();
    QWidget* buildLeftColumn();
    QWidget* buildRightColumn();
    QWidget* buildServerGroup();
    void onSourceChanged();
    Settings settingsOnScreen() const;
    void tell(const QString& text);
    // A non-native file-open dialog for one existing file; empty when cancelled.
    QString pickExistingFile(const QString& title, const QString& folder, const QString& fileName);

    Settings& m_record;
    QString m_iniPath;
    QString m_loadError;
    MessageSink m_messageSink;

    QLineEdit* m_text1 = nullptr;
    QLineEdit* m_text2 = nullptr;
    QLineEdit* m_text4 = nullptr;
    QLineEdit* m_text7 = nullptr;
    QCheckBox* m_check1 = nullptr;
    std::array<QRadioButton*, 2> m_logOption {};
    QPushButton* m_sqlButton = nullptr;
    QPushButton* m_logBrowse = nullptr;
    QLabel* m_hint = nullptr;
    std::array<ServerRow, Settings::serverCount> m_rows;
    QPushButton* m_save = nullptr;
};
