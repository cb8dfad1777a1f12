#include "shell/ui/config_dialog.h"

#include "base/ui/notice_box.h"
#include "shell/settings_file.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QLineEdit* lineEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QString indexed(const char* name, int i) { return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i); }

} // namespace

config::config(Settings& record, const QString& iniPath, QWidget* parent)
    : QDialog(parent)
    , m_record(record)
    , m_iniPath(iniPath)
{
    setObjectName(QStringLiteral("config"));
    setWindowTitle(QStringLiteral("設定"));
    setModal(false);
    buildControls();
    set_config_data();
}

void config::buildControls()
{
    auto* columns = new QHBoxLayout;
    columns->addWidget(buildLeftColumn(), 3);
    columns->addWidget(buildRightColumn(), 2);
    auto* all = new QVBoxLayout(this);
    all->addLayout(columns);
    all->addWidget(buildServerGroup());
    resize(640, 440);
}

QWidget* config::buildLeftColumn()
{
    auto* column = new QWidget(this);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);

    auto* host = new QHBoxLayout;
    host->addWidget(caption(QStringLiteral("自ホストIP"), column));
    m_text1 = lineEdit(column, QStringLiteral("Text1"));
    host->addWidget(m_text1, 1);
    v->addLayout(host);

    auto* source = new QGroupBox(QStringLiteral("Snort log file  path"), column);
    source->setObjectName(QStringLiteral("Frame_source"));
    auto* g = new QGridLayout(source);
    m_logOption[0] = new QRadioButton(QStringLiteral("txt,url,unc"), source);
    m_logOption[1] = new QRadioButton(QStringLiteral("SQL Database"), source);
    for (int i = 0; i < 2; ++i) {
        m_logOption[size_t(i)]->setObjectName(indexed("log_option", i));
        connect(m_logOption[size_t(i)], &QRadioButton::clicked, this, &config::onSourceChanged);
    }
    m_logOption[0]->setChecked(true);
    g->addWidget(m_logOption[0], 0, 0, 1, 2);
    g->addWidget(m_logOption[1], 0, 2);
    g->addWidget(caption(QStringLiteral("path"), source), 1, 0);
    auto* path = new QHBoxLayout;
    m_text2 = lineEdit(source, QStringLiteral("Text2"));
    path->addWidget(m_text2, 1);
    m_logBrowse = new QPushButton(QStringLiteral("参照"), source);
    m_logBrowse->setObjectName(QStringLiteral("log_browse"));
    m_logBrowse->setAutoDefault(false);
    connect(m_logBrowse, &QPushButton::clicked, this, &config::choose_log_file);
    path->addWidget(m_logBrowse);
    g->addLayout(path, 1, 1, 1, 2);
    // The SQL button stands where the path field is; only one of them shows.
    m_sqlButton = new QPushButton(QStringLiteral("SQLデータベース"), source);
    m_sqlButton->setObjectName(QStringLiteral("sql_button"));
    m_sqlButton->setAutoDefault(false);
    connect(m_sqlButton, &QPushButton::clicked, this, &config::sqlSettingsRequested);
    g->addWidget(m_sqlButton, 1, 1, 1, 2, Qt::AlignRight);
    m_hint = caption(QStringLiteral("ローカルパス、UNC,URLが指定できます"), source);
    g->addWidget(m_hint, 2, 0, 1, 3);
    g->setColumnStretch(1, 1);
    v->addWidget(source);

    auto* version = new QGroupBox(QStringLiteral("新規バージョン検査"), column);
    auto* vv = new QVBoxLayout(version);
    m_check1 = new QCheckBox(QStringLiteral("インターネットで新規バージョン登録検査しない"), version);
    m_check1->setObjectName(QStringLiteral("Check1"));
    vv->addWidget(m_check1);
    v->addWidget(version);
    v->addStretch(1);
    return column;
}

QWidget* config::buildRightColumn()
{
    auto* column = new QWidget(this);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);

    m_save = new QPushButton(QStringLiteral("設定"), column);
    m_save->setObjectName(QStringLiteral("Command1"));
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, &config::save);
    v->addWidget(m_save, 0, Qt::AlignRight);

    auto* autoRead = new QGroupBox(QStringLiteral("ログ自動読み込み"), column);
    auto* h = new QHBoxLayout(autoRead);
    h->addWidget(caption(QStringLiteral("周期"), autoRead));
    m_text4 = lineEdit(autoRead, QStringLiteral("Text4"));
    m_text4->setFixedWidth(56);
    h->addWidget(m_text4);
    h->addWidget(caption(QStringLiteral("分"), autoRead));
    h->addStretch(1);
    v->addWidget(autoRead);

    auto* sensor = new QGroupBox(QStringLiteral("Snortリアルタイムセンサー設定"), column);
    auto* sv = new QVBoxLayout(sensor);
    sv->addWidget(caption(QStringLiteral("SNORTサーバIPアドレス"), sensor));
    m_text7 = lineEdit(sensor, QStringLiteral("Text7"));
    sv->addWidget(m_text7);
    v->addWidget(sensor);
    v->addStretch(1);
    return column;
}

QWidget* config::buildServerGroup()
{
    auto* group = new QGroupBox(QStringLiteral("管理対象サーバ　　PUTTYJP　によるSSH２での接続"), this);
    auto* g = new QGridLayout(group);
    g->addWidget(caption(QStringLiteral("名称"), group), 0, 0);
    g->addWidget(caption(QStringLiteral("IPアドレス"), group), 0, 1);
    g->addWidget(caption(QStringLiteral("証明書パス"), group), 0, 2);
    for (int i = 0; i < Settings::serverCount; ++i) {
        ServerRow& row = m_rows[size_t(i)];
        row.name = lineEdit(group, indexed("Text5", i));
        row.address = lineEdit(group, indexed("Text6", i));
        row.keyPath = lineEdit(group, indexed("Text8", i));
        row.browse = new QPushButton(QStringLiteral("参照"), group);
        row.browse->setObjectName(indexed("Command2", i));
        row.browse->setAutoDefault(false);
        connect(row.browse, &QPushButton::clicked, this, [this, i] { Text8(i)->setText(choose_file()); });
        g->addWidget(row.name, i + 1, 0);
        g->addWidget(row.address, i + 1, 1);
        g->addWidget(row.keyPath, i + 1, 2);
        g->addWidget(row.browse, i + 1, 3);
    }
    g->setColumnStretch(0, 2);
    g->setColumnStretch(1, 2);
    g->setColumnStretch(2, 4);
    return group;
}

void config::init_config()
{
    const SettingsLoad load = loadSettings(m_iniPath, m_record.logSource);
    m_record = load.settings;
    m_loadError = load.error;
    set_config_data();
    start_auto_read();
    Q_EMIT applied();
}

void config::set_config_data()
{
    m_text1->setText(m_record.ownHostAddress);
    m_text2->setText(m_record.logLocation);
    m_text4->setText(m_record.readIntervalText);
    m_text7->setText(m_record.sensorAddress);
    m_check1->setChecked(m_record.skipVersionCheck != 0);
    m_logOption[m_record.logSource == LogSource::Sql ? 1 : 0]->setChecked(true);
    onSourceChanged();

    QStringList names;
    for (int i = 0; i < Settings::serverCount; ++i) {
        const ServerSlot& slot = m_record.servers[size_t(i)];
        Text5(i)->setText(slot.name);
        Text6(i)->setText(slot.address);
        Text8(i)->setText(slot.keyPath);
        names << slot.name;
    }
    Q_EMIT ownHostChanged(m_record.ownHostAddress);
    Q_EMIT serverNamesChanged(names);
}

void config::start_auto_read()
{
    if (m_record.autoReadOn())
        Q_EMIT autoReadStarted(m_text4->text());
    else
        Q_EMIT autoReadStopped();
}

LogSource config::selectedSource() const
{
    return m_logOption[1]->isChecked() ? LogSource::Sql : LogSource::Text;
}

void config::onSourceChanged()
{
    const bool sql = selectedSource() == LogSource::Sql;
    m_text2->setVisible(!sql);
    m_logBrowse->setVisible(!sql);
    m_sqlButton->setVisible(sql);
    Q_EMIT logSourceSelected(selectedSource());
}

Settings config::settingsOnScreen() const
{
    Settings s = m_record;
    s.ownHostAddress = m_text1->text();
    s.logLocation = m_text2->text();
    s.readIntervalText = m_text4->text();
    s.readInterval = parseReadInterval(s.readIntervalText).value_or(0);
    s.sensorAddress = m_text7->text();
    s.skipVersionCheck = m_check1->isChecked() ? 1 : 0;
    s.logSource = selectedSource();
    for (int i = 0; i < Settings::serverCount; ++i)
        s.servers[size_t(i)] = { Text5(i)->text(), Text6(i)->text(), Text8(i)->text() };
    return s;
}

bool config::save()
{
    QString error;
    if (!writeSettings(m_iniPath, settingsOnScreen(), &error)) {
        tell(error);
        return false;
    }
    init_config();
    hide();
    return true;
}

QString config::pickExistingFile(const QString& title, const QString& folder, const QString& fileName)
{
    QFileDialog dialog(this, title, folder, QStringLiteral("すべてのファイル (*)"));
    dialog.setObjectName(QStringLiteral("choose_file"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

QString config::choose_file()
{
    const QString initial = QStringLiteral("orvanta");
    const QString chosen
        = pickExistingFile(QStringLiteral("データフォルダの指定"), QDir::currentPath(), initial);
    return chosen.isEmpty() ? initial : chosen;
}

void config::choose_log_file()
{
    // Opens where the path on screen points when it names a local file or
    // folder (not a URL), else in the current directory.
    const QFileInfo current(QDir::fromNativeSeparators(m_text2->text().trimmed()));
    QString folder = QDir::currentPath();
    QString name;
    if (!m_text2->text().contains(QStringLiteral("://")) && !current.filePath().isEmpty()) {
        if (current.isDir()) {
            folder = current.absoluteFilePath();
        } else if (current.absoluteDir().exists()) {
            folder = current.absolutePath();
            name = current.fileName();
        }
    }
    const QString chosen = pickExistingFile(QStringLiteral("Snortログファイルの指定"), folder, name);
    if (!chosen.isEmpty())
        m_text2->setText(chosen);
}

void config::reject()
{
    set_config_data();
    QDialog::reject();
}

void config::tell(const QString& text)
{
    if (m_messageSink)
        m_messageSink(text);
    else
        showNotice(this, text, QMessageBox::Warning);
}
