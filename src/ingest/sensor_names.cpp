#include "ingest/sensor_names.h"

#include <QFileInfo>
#include <QUrl>

QString logSensorName(const QString& location, const QString& setting)
{
    const QString named = setting.trimmed();
    if (!named.isEmpty())
        return named;
    const QString where = location.trimmed();
    const QUrl url(where);
    const QString scheme = url.scheme().toLower();
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty())
        return url.host();
    return QFileInfo(where).fileName();
}

QList<NamedSensor> realtimeSensors(const QString& settingsAddress, const QList<NamedSensor>& listed)
{
    QList<NamedSensor> out;
    const QString first = settingsAddress.trimmed();
    if (!first.isEmpty())
        out << NamedSensor {first, first};
    for (const NamedSensor& sensor : listed) {
        const QString address = sensor.address.trimmed();
        if (address.isEmpty())
            continue;
        const QString name = sensor.name.trimmed().isEmpty() ? address : sensor.name.trimmed();
        if (!first.isEmpty() && address == first)
            out.first().name = name; // the settings' address, named in the list
        else
            out << NamedSensor {address, name};
    }
    return out;
}

QString snortSensorName(const QString& hostname, const QString& interface, qint64 sid)
{
    const QString host = hostname.trimmed();
    const QString nic = interface.trimmed();
    if (host.isEmpty() && nic.isEmpty())
        return QStringLiteral("sensor %1").arg(sid);
    if (nic.isEmpty())
        return host;
    return host + QLatin1Char(':') + nic;
}
