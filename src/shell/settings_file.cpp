#include "shell/settings_file.h"

#include "shell/ansi_text.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>
#include <vector>

namespace {

// Reads whole lines and input fields from the decoded file, one after the
// other, as the layout was written: a field that ends at a comma leaves the
// rest of its line to the next read.
class FieldReader {
public:
    explicit FieldReader(QString text)
        : m_text(std::move(text))
    {
    }

    std::optional<QString> line()
    {
        if (atEnd())
            return std::nullopt;
        const qsizetype end = lineEnd(m_pos);
        QString result = m_text.mid(m_pos, end - m_pos);
        m_pos = end;
        skipLineEnd();
        return result;
    }

    std::optional<QString> field()
    {
        if (atEnd())
            return std::nullopt;
        while (m_pos < m_text.size() && isBlank(m_text.at(m_pos)))
            ++m_pos;
        const qsizetype end = lineEnd(m_pos);
        QString result;
        if (m_pos < end && m_text.at(m_pos) == u'"') {
            qsizetype close = m_text.indexOf(u'"', m_pos + 1);
            if (close < 0 || close > end)
                close = end;
            result = m_text.mid(m_pos + 1, close - m_pos - 1);
            m_pos = close < end ? close + 1 : end;
            finishField(end);
        } else {
            qsizetype stop = m_text.indexOf(u',', m_pos);
            if (stop < 0 || stop > end)
                stop = end;
            qsizetype last = stop;
            while (last > m_pos && isBlank(m_text.at(last - 1)))
                --last;
            result = m_text.mid(m_pos, last - m_pos);
            m_pos = stop;
            finishField(end);
        }
        return result;
    }

private:
    static bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

    bool atEnd() const { return m_pos >= m_text.size(); }

    qsizetype lineEnd(qsizetype from) const
    {
        qsizetype i = from;
        while (i < m_text.size() && m_text.at(i) != u'\r' && m_text.at(i) != u'\n')
            ++i;
        return i;
    }

    void skipLineEnd()
    {
        if (m_pos < m_text.size() && m_text.at(m_pos) == u'\r')
            ++m_pos;
        if (m_pos < m_text.size() && m_text.at(m_pos) == u'\n')
            ++m_pos;
    }

    // After a field's text: skip to the next comma on the line (the next field
    // starts behind it) or to the line end (the next read takes the next line).
    void finishField(qsizetype end)
    {
        const qsizetype comma = m_text.indexOf(u',', m_pos);
        if (comma >= 0 && comma < end) {
            m_pos = comma + 1;
            return;
        }
        m_pos = end;
        skipLineEnd();
    }

    QString m_text;
    qsizetype m_pos = 0;
};

// A whole number with an optional sign; an empty field counts as 0.
std::optional<int> fileNumber(const QString& field)
{
    const QString t = field.trimmed();
    if (t.isEmpty())
        return 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == u'-' || c == u'+')))
            return std::nullopt;
    }
    bool ok = false;
    const int value = t.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QString quoted(const QString& text) { return u'"' + text + u'"'; }

QString trueFalse(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }

QString startupMessage(const QString& path, const QString& why)
{
    return QStringLiteral("設定ファイル %1 %2。設定の初期値で起動します。").arg(path, why);
}

// Reads the 19 lines; an error text when the file does not hold them.
std::optional<QString> parseSettings(const QString& text, Settings& s, bool& textTrue, bool& sqlTrue)
{
    const QString shortFile = QStringLiteral("の行数が足りません（19行必要です）");
    FieldReader in(text);
    auto lineOr = [&](QString& target) {
        auto v = in.line();
        if (v)
            target = *v;
        return v.has_value();
    };
    auto fieldOr = [&](QString& target) {
        auto v = in.field();
        if (v)
            target = *v;
        return v.has_value();
    };

    QString intervalText, skipText;
    if (!lineOr(s.ownHostAddress) || !fieldOr(s.logLocation) || !fieldOr(intervalText)
        || !lineOr(s.sensorAddress) || !fieldOr(skipText))
        return shortFile;
    const auto interval = fileNumber(intervalText);
    if (!interval)
        return QStringLiteral("の周期（3行目）「%1」が整数ではありません").arg(intervalText);
    const auto skip = fileNumber(skipText);
    if (!skip)
        return QStringLiteral("のバージョン検査（5行目）「%1」が整数ではありません").arg(skipText);
    s.readIntervalText = intervalText.isEmpty() ? QStringLiteral("0") : intervalText;
    s.readInterval = *interval;
    s.skipVersionCheck = *skip;

    for (ServerSlot& slot : s.servers) {
        if (!fieldOr(slot.name) || !fieldOr(slot.address) || !fieldOr(slot.keyPath))
            return shortFile;
    }
    QString textFlag, sqlFlag;
    if (!fieldOr(textFlag) || !fieldOr(sqlFlag))
        return shortFile;
    textTrue = textFlag == QLatin1String("True");
    sqlTrue = sqlFlag == QLatin1String("True");
    for (QString& field : s.sql) {
        if (!fieldOr(field))
            return shortFile;
    }
    return std::nullopt;
}

QString serverRowName(int row, const char* column)
{
    return QStringLiteral("管理対象サーバ %1行目の%2").arg(row + 1).arg(QString::fromUtf8(column));
}

const char* const sqlFieldNames[Settings::sqlFieldCount] = {
    "Data source name",
    "説明",
    "サーバIPアドレス",
    "データベース名",
    "ユーザ",
    "パスワード",
    "ポート番号",
};

} // namespace

std::optional<int> parseReadInterval(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (QChar c : t) {
        if (!(c.isDigit() && c.unicode() < 128))
            return std::nullopt;
    }
    bool ok = false;
    const int value = t.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

SettingsLoad loadSettings(const QString& path, LogSource current)
{
    SettingsLoad result;
    QFile file(path);
    if (!file.exists()) {
        result.error = startupMessage(path, QStringLiteral("がありません"));
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = startupMessage(path, QStringLiteral("を開けません（%1）").arg(file.errorString()));
        return result;
    }
    Settings read;
    bool textTrue = false, sqlTrue = false;
    if (auto why = parseSettings(ansi_text::decode(file.readAll()), read, textTrue, sqlTrue)) {
        result.error = startupMessage(path, *why);
        return result;
    }
    // Line 12 is applied after line 11, so it wins when both read True.
    read.logSource = sqlTrue ? LogSource::Sql : textTrue ? LogSource::Text : current;
    result.settings = read;
    result.ok = true;
    return result;
}

std::optional<QByteArray> settingsFileBytes(const Settings& s)
{
    QStringList lines;
    lines << s.ownHostAddress << s.logLocation << s.readIntervalText << s.sensorAddress
          << QStringLiteral(" %1 ").arg(s.skipVersionCheck);
    for (const ServerSlot& slot : s.servers)
        lines << quoted(slot.name) + u',' + quoted(slot.address) + u',' + quoted(slot.keyPath);
    lines << trueFalse(s.logSource == LogSource::Text) << trueFalse(s.logSource == LogSource::Sql);
    for (const QString& field : s.sql)
        lines << quoted(field);
    return ansi_text::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

QString settingsFileProblem(const Settings& s)
{
    struct Value {
        QString name;
        const QString* text;
        bool quotedField;
    };
    std::vector<Value> values {
        { QStringLiteral("自ホストIP"), &s.ownHostAddress, false },
        { QStringLiteral("path"), &s.logLocation, false },
        { QStringLiteral("周期"), &s.readIntervalText, false },
        { QStringLiteral("SNORTサーバIPアドレス"), &s.sensorAddress, false },
    };
    for (int i = 0; i < Settings::serverCount; ++i) {
        values.push_back({ serverRowName(i, "名称"), &s.servers[i].name, true });
        values.push_back({ serverRowName(i, "IPアドレス"), &s.servers[i].address, true });
        values.push_back({ serverRowName(i, "証明書パス"), &s.servers[i].keyPath, true });
    }
    for (int i = 0; i < Settings::sqlFieldCount; ++i)
        values.push_back(
            { QStringLiteral("SQLデータベースの設定の%1").arg(QString::fromUtf8(sqlFieldNames[i])), &s.sql[i],
                true });

    for (const Value& v : values) {
        if (v.text->contains(u'\r') || v.text->contains(u'\n'))
            return QStringLiteral("「%1」に改行は使えません。").arg(v.name);
        if (v.quotedField && v.text->contains(u'"'))
            return QStringLiteral("「%1」にダブルクォート（\"）は使えません。").arg(v.name);
        if (!ansi_text::encodable(*v.text))
            return QStringLiteral("「%1」に設定ファイル（シフトJIS）に保存できない文字があります。")
                .arg(v.name);
    }
    if (s.logLocation.contains(u','))
        return QStringLiteral("「path」にカンマ（,）は使えません。");
    if (s.logLocation.trimmed().startsWith(u'"'))
        return QStringLiteral("「path」をダブルクォート（\"）で始めることはできません。");
    if (!parseReadInterval(s.readIntervalText))
        return QStringLiteral("「周期」には0以上の整数（分）を入力してください。");
    return {};
}

bool writeSettings(const QString& path, const Settings& s, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (const QString problem = settingsFileProblem(s); !problem.isEmpty())
        return fail(problem);
    const auto bytes = settingsFileBytes(s);
    if (!bytes)
        return fail(QStringLiteral("設定を文字コード変換できません。"));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("設定ファイル %1 を書き込めません（%2）。").arg(path, file.errorString()));
    // Holds the SQL password: nobody but the owner may read it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(*bytes) != bytes->size() || !file.commit())
        return fail(QStringLiteral("設定ファイル %1 を書き込めません（%2）。").arg(path, file.errorString()));
    return true;
}
