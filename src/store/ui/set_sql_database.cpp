#include "store/ui/set_sql_database.h"

#include "base/ui/notice_box.h"
#include "store/odbc_data_source.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char* const kLabels[7] = {"Data source name", "説明", "サーバIPアドレス", "データベース名", "ユーザ", "パスワード",
    "ポート番号"};
constexpr int kPassword = 5;

} // namespace

set_sql_database::set_sql_database(Fields& fields, QWidget* parent)
    : QDialog(parent)
    , m_fields(fields)
{
    setObjectName(QStringLiteral("set_sql_database"));
    setWindowTitle(QStringLiteral("SQLデータベースの設定"));
    setModal(false);

    auto* dnsFrame = new QGroupBox(QStringLiteral("DNS情報"), this);
    auto* dnsForm = new QFormLayout(dnsFrame);
    auto* paramFrame = new QGroupBox(QStringLiteral("接続パラメータ"), this);
    auto* paramForm = new QFormLayout(paramFrame);
    for (int i = 0; i < 7; ++i) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("Text1_%1").arg(i));
        if (i == kPassword)
            edit->setEchoMode(QLineEdit::Password);
        // Edits go straight to the record: the settings dialog's save
        // writes the texts as they stand, saved here or not.
        connect(edit, &QLineEdit::textChanged, this, [this, i](const QString& text) { m_fields[size_t(i)] = text; });
        m_text1[size_t(i)] = edit;
        (i < 2 ? dnsForm : paramForm)->addRow(QString::fromUtf8(kLabels[i]), edit);
    }

    m_save = new QPushButton(QStringLiteral("保存とODBCデータソース作成"), this);
    m_save->setObjectName(QStringLiteral("Command2"));
    m_cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    m_cancel->setObjectName(QStringLiteral("Command1"));
    m_save->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, &set_sql_database::save);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::hide);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dnsFrame);
    layout->addWidget(paramFrame);
    layout->addLayout(buttons);

    for (int i = 0; i < 7; ++i)
        m_text1[size_t(i)]->setText(m_fields[size_t(i)]);
}

set_sql_database* set_sql_database::showFor(QWidget* owner, Fields& fields)
{
    auto* dialog = owner->findChild<set_sql_database*>(QString(), Qt::FindDirectChildrenOnly);
    if (!dialog)
        dialog = new set_sql_database(fields, owner);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void set_sql_database::showEvent(QShowEvent* event)
{
    for (int i = 0; i < 7; ++i)
        if (m_text1[size_t(i)]->text() != m_fields[size_t(i)])
            m_text1[size_t(i)]->setText(m_fields[size_t(i)]);
    QDialog::showEvent(event);
}

bool set_sql_database::register_dsn()
{
    Fields texts;
    for (int i = 0; i < 7; ++i)
        texts[size_t(i)] = m_text1[size_t(i)]->text();
    const DsnRegistration r = registerDataSource(snortDriverName(), dsnAttributeList(texts));
    if (r.ok)
        tell(QStringLiteral("データソースが登録されました。"));
    else
        tell(QStringLiteral("登録されませんでした。\n(%1)").arg(withoutSecret(r.error, texts[kPassword])));
    return r.ok;
}

bool set_sql_database::save()
{
    register_dsn();
    // The connection is opened whatever the registration gave, as an existing
    // data source of that name may still serve.
    const QString dsn = m_text1[0]->text();
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A new save reconnects: the fields may have changed under the same name.
    m_connection.close_snort_db();
    m_connection.setPassword(m_text1[kPassword]->text());
    const bool open = m_connection.open_snort_db(dsn, &error);
    QApplication::restoreOverrideCursor();
    if (!open)
        tell(QStringLiteral("SQL データベースに接続できませんでした。\nデータソース: %1\n(%2)")
                 .arg(dsn, withoutSecret(error, m_text1[kPassword]->text())));
    hide();
    return open;
}

void set_sql_database::tell(const QString& text)
{
    if (m_messageSink)
        m_messageSink(text);
    else
        // Over the owner: this dialog hides right after a save.
        showNotice(parentWidget() ? parentWidget() : this, text, QMessageBox::Information);
}
