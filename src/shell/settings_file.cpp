#include "shell/settings_file.h"

#include "base/ansi_text.h"
#include "base/text_rules.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <optional>
#include <vector>

namespace {

// The input fields of one line: leading blanks skipped; a field opening with
// a double quote runs to the next double quote (what follows it up to the next
// comma is dropped); otherwise it runs to the next comma, trailing blanks
// dropped. A field ending at a comma is followed by another field, so a line
// holds at least one (possibly empty) field.
QStringList lineFields(const QString& line)
{
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    QStringList fields;
    qsizetype pos = 0;
    for (;;) {
        while (pos < line.size() && isBlank(line.at(pos)))
            ++pos;
        qsizetype comma;
        if (pos < line.size() && line.at(pos) == u'"') {
            qsizetype close = line.indexOf(u'"', pos + 1);
            if (close < 0)
                close = line.size();
            fields << line.mid(pos + 1, close - pos - 1);
            comma = line.indexOf(u',', close);
        } else {
            comma = line.indexOf(u',', pos);
            qsizetype last = comma < 0 ? line.size() : comma;
            while (last > pos && isBlank(line.at(last - 1)))
                --last;
            fields << line.mid(pos, last - pos);
        }
        if (comma < 0)
            return fields;
        pos = comma + 1;
    }
}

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

// A field as a note quotes it: its first few dozen characters, so that a
// runaway line does not make the notice as long as itself.
QString excerpt(const QString& text)
{
    constexpr qsizetype kShown = 40;
    if (text.size() <= kShown)
        return text;
    return QStringLiteral("%1…（全 %2 文字）")
        .arg(text_rules::leftChars(text, kShown), QLocale(QLocale::Japanese).toString(text.size()));
}

QString trueFalse(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }

QString startupMessage(const QString& path, const QString& why)
{
    return QStringLiteral("設定ファイル %1 %2。設定の初期値で起動します。").arg(path, why);
}

// Reads the 19 lines one by one, each by its own position: a line that does
// not read keeps the design value of what it holds and adds a note naming the
// line, so one bad line cannot shift or spoil the others.
class SettingsParser {
public:
    SettingsParser(const QString& text, Settings& s)
        : m_lines(ansi_text::splitLines(text))
        , m_s(s)
    {
    }

    // Notes on lines that did not read, one per line, in file order.
    QStringList parse(bool& textTrue, bool& sqlTrue)
    {
        wholeLine(1, m_s.ownHostAddress);
        firstField(2, m_s.logLocation);
        readInterval();
        wholeLine(4, m_s.sensorAddress);
        number(5, QStringLiteral("新規バージョン検査"), m_s.skipVersionCheck);
        for (int i = 0; i < Settings::serverCount; ++i)
            serverRow(6 + i, i);
        QString textFlag, sqlFlag;
        firstField(11, textFlag);
        firstField(12, sqlFlag);
        textTrue = textFlag == QLatin1String("True");
        sqlTrue = sqlFlag == QLatin1String("True");
        for (int i = 0; i < Settings::sqlFieldCount; ++i)
            firstField(13 + i, m_s.sql[size_t(i)]);
        if (m_lines.size() < 19)
            m_notes << (m_lines.isEmpty() ? QStringLiteral("ファイルが空です（19行必要です）")
                                          : QStringLiteral("%1行目から19行目がありません（19行必要です）")
                                                .arg(m_lines.size() + 1));
        return m_notes;
    }

private:
    const QString* line(int number) const
    {
        return number <= m_lines.size() ? &m_lines.at(number - 1) : nullptr;
    }

    void wholeLine(int number, QString& target)
    {
        if (const QString* l = line(number))
            target = *l;
    }

    void firstField(int number, QString& target)
    {
        if (const QString* l = line(number))
            target = lineFields(*l).constFirst();
    }

    void bad(int number, const QString& what, const QString& why)
    {
        m_notes << QStringLiteral("%1行目（%2）: %3").arg(number).arg(what, why);
    }

    void readInterval()
    {
        const QString* l = line(3);
        if (!l)
            return;
        const QString text = lineFields(*l).constFirst();
        const auto value = fileNumber(text);
        if (!value) {
            bad(3, QStringLiteral("周期"),
                QStringLiteral("「%1」は分を表す整数ではありません").arg(excerpt(text)));
            return;
        }
        m_s.readIntervalText = text.isEmpty() ? QStringLiteral("0") : text;
        m_s.readInterval = *value;
    }

    void number(int number, const QString& what, int& target)
    {
        const QString* l = line(number);
        if (!l)
            return;
        const QString text = lineFields(*l).constFirst();
        if (const auto value = fileNumber(text))
            target = *value;
        else
            bad(number, what, QStringLiteral("「%1」は整数ではありません").arg(excerpt(text)));
    }

    void serverRow(int number, int slot)
    {
        const QString* l = line(number);
        if (!l)
            return;
        const QStringList fields = lineFields(*l);
        if (fields.size() < 3) {
            bad(number, QStringLiteral("管理対象サーバ %1行目").arg(slot + 1),
                QStringLiteral("名称、IPアドレス、証明書パスの3項目が必要ですが %1 項目しかありません")
                    .arg(fields.size()));
            return;
        }
        m_s.servers[size_t(slot)] = { fields.at(0), fields.at(1), fields.at(2) };
    }

    QStringList m_lines;
    Settings& m_s;
    QStringList m_notes;
};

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
    const QStringList notes = SettingsParser(ansi_text::decode(file.readAll()), read).parse(textTrue, sqlTrue);
    // Line 12 is applied after line 11, so it wins when both read True.
    read.logSource = sqlTrue ? LogSource::Sql : textTrue ? LogSource::Text : current;
    result.settings = read;
    if (!notes.isEmpty()) {
        result.error = QStringLiteral("設定ファイル %1 に読めない行があります。その行だけ設定の初期値を使い、"
                                      "ほかの行は読んだとおりに使います。\n%2")
                           .arg(path, notes.join(u'\n'));
        return result;
    }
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
