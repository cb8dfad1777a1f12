#include "base/console_options.h"

#include <QFile>
#include <QFileDevice>
#include <QSettings>

#include <cerrno>
#include <cstdio>

namespace {

class OptionReader {
public:
    explicit OptionReader(const QString& path)
        : m_ini(path, QSettings::IniFormat)
    {
    }

    QString text(const char* key, const QString& fallback) const
    {
        return m_ini.value(QLatin1String(key), fallback).toString().trimmed();
    }

    QStringList list(const char* key) const
    {
        QStringList out;
        for (const QString& part : m_ini.value(QLatin1String(key)).toStringList())
            if (!part.trimmed().isEmpty())
                out << part.trimmed();
        return out;
    }

    template <typename Int>
    Int number(const char* key, Int fallback, Int low, Int high)
    {
        const QVariant value = m_ini.value(QLatin1String(key));
        if (!value.isValid())
            return fallback;
        bool ok = false;
        const qlonglong n = value.toString().trimmed().toLongLong(&ok);
        if (!ok || n < low || n > high) {
            note(QStringLiteral("%1 の値 \"%2\" は %3 から %4 までの整数ではありません。")
                     .arg(QLatin1String(key), value.toString())
                     .arg(low)
                     .arg(high));
            return fallback;
        }
        return Int(n);
    }

    bool flag(const char* key, bool fallback)
    {
        const QString value = text(key, QString()).toLower();
        if (value.isEmpty())
            return fallback;
        if (value == u"true" || value == u"1")
            return true;
        if (value == u"false" || value == u"0")
            return false;
        note(QStringLiteral("%1 の値 \"%2\" は true か false ではありません。").arg(QLatin1String(key), value));
        return fallback;
    }

    QList<NamedSensor> sensors()
    {
        QList<NamedSensor> out;
        const int n = m_ini.beginReadArray(QStringLiteral("sensors"));
        for (int i = 0; i < n; ++i) {
            m_ini.setArrayIndex(i);
            NamedSensor sensor {m_ini.value(QStringLiteral("address")).toString().trimmed(),
                m_ini.value(QStringLiteral("name")).toString().trimmed()};
            if (sensor.address.isEmpty())
                note(QStringLiteral("センサー %1 にアドレスがありません。").arg(i + 1));
            else
                out << sensor;
        }
        m_ini.endArray();
        return out;
    }

    bool readable() const { return m_ini.status() == QSettings::NoError; }
    const QString& problems() const { return m_problems; }

private:
    void note(const QString& line)
    {
        if (!m_problems.isEmpty())
            m_problems += QLatin1Char('\n');
        m_problems += line;
    }

    QSettings m_ini;
    QString m_problems;
};

} // namespace

QString consoleOptionsFileName() { return QStringLiteral("orvanta-options.ini"); }

ConsoleOptionsLoad loadConsoleOptions(const QString& path)
{
    ConsoleOptionsLoad load;
    if (!QFile::exists(path))
        return load;
    OptionReader in(path);
    ConsoleOptions& o = load.options;
    const ConsoleOptions d;
    o.historyOn = in.flag("history/enabled", d.historyOn);
    o.historyKeepDays = in.number<int>("history/keep_days", d.historyKeepDays, 1, 36500);
    o.historyMaxMegabytes = in.number<qint64>("history/max_megabytes", d.historyMaxMegabytes, 0, 1LL << 30);
    o.historyBackend = in.text("history/backend", d.historyBackend).toLower();
    if (o.historyBackend != u"sqlite" && o.historyBackend != u"mariadb") {
        load.problems += QStringLiteral("history/backend の値 \"%1\" は sqlite か mariadb ではありません。\n")
                             .arg(o.historyBackend);
        o.historyBackend = d.historyBackend;
    }
    o.historyServers = in.list("history/servers");
    o.historyPort = in.number<int>("history/port", d.historyPort, 1, 65535);
    o.historyDatabase = in.text("history/database", d.historyDatabase);
    o.historyUser = in.text("history/user", d.historyUser);
    o.sensorZone = in.text("time/sensor_zone", d.sensorZone);
    o.sqlServerZone = in.text("time/sql_server_zone", d.sqlServerZone);
    o.logFormat = in.text("log/format", d.logFormat).toLower();
    o.logSensorName = in.text("log/sensor_name", d.logSensorName);
    o.sensors = in.sensors();
    load.problems += in.problems();
    if (!in.readable())
        load.problems += QStringLiteral("%1 を読み取れません。").arg(path);
    return load;
}

bool writeConsoleOptions(const QString& path, const ConsoleOptions& o, QString* error)
{
    const QString temporary = path + QStringLiteral(".new");
    QFile::remove(temporary);
    {
        QSettings ini(temporary, QSettings::IniFormat);
        ini.setValue(QStringLiteral("history/enabled"), o.historyOn);
        ini.setValue(QStringLiteral("history/keep_days"), o.historyKeepDays);
        ini.setValue(QStringLiteral("history/max_megabytes"), o.historyMaxMegabytes);
        ini.setValue(QStringLiteral("history/backend"), o.historyBackend);
        ini.setValue(QStringLiteral("history/servers"), o.historyServers);
        ini.setValue(QStringLiteral("history/port"), o.historyPort);
        ini.setValue(QStringLiteral("history/database"), o.historyDatabase);
        ini.setValue(QStringLiteral("history/user"), o.historyUser);
        ini.setValue(QStringLiteral("time/sensor_zone"), o.sensorZone);
        ini.setValue(QStringLiteral("time/sql_server_zone"), o.sqlServerZone);
        ini.setValue(QStringLiteral("log/format"), o.logFormat);
        ini.setValue(QStringLiteral("log/sensor_name"), o.logSensorName);
        ini.beginWriteArray(QStringLiteral("sensors"), int(o.sensors.size()));
        for (int i = 0; i < o.sensors.size(); ++i) {
            ini.setArrayIndex(i);
            ini.setValue(QStringLiteral("address"), o.sensors[i].address);
            ini.setValue(QStringLiteral("name"), o.sensors[i].name);
        }
        ini.endArray();
        ini.sync();
        if (ini.status() != QSettings::NoError) {
            if (error)
                *error = QStringLiteral("%1 を書き込めません。").arg(path);
            QFile::remove(temporary);
            return false;
        }
    }
    QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error)
            *error = QStringLiteral("%1 を書き込めません（%2）。").arg(path, qt_error_string(errno));
        QFile::remove(temporary);
        return false;
    }
    return true;
}
