#include "store/ui/set_sql_database.h"

#include "base/ui/notice_box.h"
#include "store/odbc_data_source.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>
#include <thread>

namespace {

const char* const kLabels[7] = {"Data source name", "説明", "サーバIPアドレス", "データベース名", "ユーザ", "パスワード",
    "ポート番号"};
constexpr int kPassword = 5;

} // namespace

struct set_sql_database::Link {
    std::mutex mutex;
    set_sql_database* dialog = nullptr; // null once the dialog is gone
};

set_sql_database::set_sql_database(Fields& fields, QWidget* parent)
    : QDialog(parent)
    , m_fields(fields)
    , m_link(std::make_shared<Link>())
{
    m_link->dialog = this;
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

set_sql_database::~set_sql_database()
{
    std::lock_guard lock(m_link->mutex);
    m_link->dialog = nullptr;
}

set_sql_database::Fields set_sql_database::texts() const
{
    Fields texts;
    for (int i = 0; i < 7; ++i)
        texts[size_t(i)] = m_text1[size_t(i)]->text();
    return texts;
}

set_sql_database::Registration set_sql_database::registerFields(const Fields& texts) const
{
    const QString notRegistered = QStringLiteral("登録されませんでした。");
    // Without the driver entry the installer only says "General installer
    // error": the operator is told what is missing and how to add it.
    if (!driverInstalled(snortDriverName()))
        return { false,
            notRegistered + QLatin1Char('\n')
                + missingDriverMessage(snortDriverName(), QCoreApplication::applicationDirPath()) };
    const DsnRegistration r = registerDataSource(snortDriverName(), dsnAttributeList(texts));
    if (r.ok)
        return { true, QStringLiteral("データソースが登録されました。") };
    return { false, notRegistered + QStringLiteral("\n(%1)").arg(withoutSecret(r.error, texts[kPassword])) };
}

bool set_sql_database::register_dsn()
{
    const Registration r = registerFields(texts());
    tell(r.text);
    return r.ok;
}

void set_sql_database::save()
{
    const Fields fields = texts();
    const Registration registration = registerFields(fields);
    // The connection is opened whatever the registration gave, as an existing
    // data source of that name may still serve. A new save reconnects: the
    // fields may have changed under the same name.
    auto connection = std::make_shared<SnortDatabase>();
    connection->setPassword(fields[kPassword]);
    connection->setTimeouts(m_connectSeconds, m_connectSeconds);
    m_connection = connection; // the worker's until the connect has been told
    ++m_pendingSaves;
    std::thread([link = m_link, connection, registration, dsn = fields[0], password = fields[kPassword]] {
        QString error;
        const bool open = connection->open_snort_db(dsn, &error);
        QString told = registration.text;
        // A data source or driver entry that is missing is what the
        // registration's words already explain.
        const bool explained = !registration.ok
            && (connection->failure() == SnortDatabase::Failure::NoDataSource
                || connection->failure() == SnortDatabase::Failure::NoDriver);
        if (!open && !explained)
            told += QStringLiteral("\n\nSQL データベースに接続できませんでした。\nデータソース: %1\n(%2)")
                        .arg(dsn, withoutSecret(error, password));
        std::lock_guard lock(link->mutex);
        if (link->dialog)
            QMetaObject::invokeMethod(
                link->dialog, [dialog = link->dialog, told, open] { dialog->connectTested(told, open); },
                Qt::QueuedConnection);
    }).detach();
    hide();
}

void set_sql_database::connectTested(const QString& told, bool open)
{
    --m_pendingSaves;
    tell(told);
    Q_EMIT saveFinished(open);
}

void set_sql_database::tell(const QString& text)
{
    if (m_messageSink)
        m_messageSink(text);
    else
        // Over the owner: this dialog hides right after a save.
        showNotice(parentWidget() ? parentWidget() : this, text, QMessageBox::Information);
}
