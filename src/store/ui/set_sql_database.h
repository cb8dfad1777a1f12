#pragma once

// set_sql_database: the SQL database settings dialog ("SQLデータベースの設定").
// Seven fields (Text1 0-6: data source name, description, server, database,
// user, password, port) edit the SQL settings of the settings record in
// place, so the settings dialog's save writes them as they stand; the dialog
// itself never writes orvanta.ini. Created once, then only shown (modeless)
// and hidden, so the fields keep their texts between showings.
//
// Command2 ("保存とODBCデータソース作成") registers the data source with the
// ODBC driver manager (register_dsn), hides the dialog and opens the Snort
// database connection on it on a worker thread (a server that does not
// answer never freezes the window); when the connect ends, one box tells the
// registration's outcome and a connection that failed, and saveFinished
// follows. A missing driver entry is told with the command that registers
// it. Command1 ("キャンセル") only hides the dialog. The password field is
// masked, and the password never appears in a message.
//
// Thread: the window's. The worker holds no pointer to the dialog once the
// dialog is gone, so closing it (or quitting) never waits for a connect.

#include "store/snort_database.h"

#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

class set_sql_database : public QDialog {
    Q_OBJECT
public:
    using Fields = std::array<QString, 7>;

    // fields: the SQL settings of the settings record (owned by the caller,
    // outliving the dialog).
    explicit set_sql_database(Fields& fields, QWidget* parent = nullptr);

    // The one dialog of owner (created on first use as its child) shown
    // modeless and brought to the front.
    static set_sql_database* showFor(QWidget* owner, Fields& fields);

    ~set_sql_database() override;

    // Registers the data source from the seven fields and says whether it was.
    // Returns the outcome.
    bool register_dsn();
    // The save button: register the data source, hide, and open the
    // connection on a worker thread; returns at once.
    void save();

    // True from a save until its connect has ended and been told.
    bool saving() const { return m_pendingSaves > 0; }
    // Whether the last save's connection is open (it is left open afterwards);
    // false while a save is connecting.
    bool connected() const { return !saving() && m_connection && m_connection->isOpen(); }
    // How long a save's connect waits for the server (default 15 s).
    void setConnectTimeout(int seconds) { m_connectSeconds = seconds; }

    // Where messages go (default: a box with the application's title).
    using MessageSink = std::function<void(const QString& text)>;
    void setMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }

    QLineEdit* Text1(int i) const { return m_text1.at(size_t(i)); }
    QPushButton* Command1() const { return m_cancel; }
    QPushButton* Command2() const { return m_save; }

Q_SIGNALS:
    // A save's connect ended and its box was told.
    void saveFinished(bool connected);

protected:
    // Every showing starts from the record (which a settings load may have changed).
    void showEvent(QShowEvent* event) override;

private:
    struct Registration {
        bool ok = false;
        QString text; // what the box says about it
    };
    struct Link; // what a connect on the worker thread and the dialog share
    Fields texts() const;
    Registration registerFields(const Fields& texts) const;
    void connectTested(const QString& told, bool open);
    void tell(const QString& text);

    Fields& m_fields;
    std::shared_ptr<SnortDatabase> m_connection;
    std::shared_ptr<Link> m_link;
    int m_pendingSaves = 0;
    int m_connectSeconds = 15;
    MessageSink m_messageSink;
    std::array<QLineEdit*, 7> m_text1 {};
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};
