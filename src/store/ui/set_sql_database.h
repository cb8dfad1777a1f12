#pragma once

// set_sql_database: the SQL database settings dialog ("SQLデータベースの設定").
// Seven fields (Text1 0-6: data source name, description, server, database,
// user, password, port) edit the SQL settings of the settings record in
// place, so the settings dialog's save writes them as they stand; the dialog
// itself never writes orvanta.ini. Created once, then only shown (modeless)
// and hidden, so the fields keep their texts between showings.
//
// Command2 ("保存とODBCデータソース作成") registers the data source with the
// ODBC driver manager (register_dsn), opens the Snort database connection on
// it, reports a connection that fails, and hides the dialog. Command1
// ("キャンセル") only hides it. The password field is masked, and the
// password never appears in a message.

#include "store/snort_database.h"

#include <QDialog>
#include <QString>

#include <array>
#include <functional>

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

    // Registers the data source from the seven fields and says whether it was.
    // Returns the outcome.
    bool register_dsn();
    // The save button: register_dsn, open the connection (told when it fails),
    // hide. Returns whether the connection is open.
    bool save();

    // The Snort database connection the save opens (left open afterwards).
    SnortDatabase& connection() { return m_connection; }

    // Where messages go (default: a box with the application's title).
    using MessageSink = std::function<void(const QString& text)>;
    void setMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }

    QLineEdit* Text1(int i) const { return m_text1.at(size_t(i)); }
    QPushButton* Command1() const { return m_cancel; }
    QPushButton* Command2() const { return m_save; }

protected:
    // Every showing starts from the record (which a settings load may have changed).
    void showEvent(QShowEvent* event) override;

private:
    void tell(const QString& text);

    Fields& m_fields;
    SnortDatabase m_connection;
    MessageSink m_messageSink;
    std::array<QLineEdit*, 7> m_text1 {};
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};
