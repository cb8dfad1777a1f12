#pragma once

// The names alerts carry for the sensor that raised them, as the history and
// the per-sensor counts show them.
//   logSensorName("/var/log/snort/alert.ids", "")      -> "alert.ids"
//   logSensorName("https://ids.example/alert", "")      -> "ids.example"
//   logSensorName(anything, "dmz")                      -> "dmz"
//   realtimeSensors("192.0.2.7", options.sensors)       -> the link's sender list
//   snortSensorName("ids1", "eth0")                     -> "ids1:eth0"
// Plain functions, any thread.

#include "base/console_options.h"

#include <QList>
#include <QString>

// The log source's sensor: the setting when given, else the URL's host or the
// log file's name.
QString logSensorName(const QString& location, const QString& setting);

// The realtime link's named senders: the settings' single sensor address
// first (named by itself unless the list names it), then the listed sensors
// (an entry without a name is named by its address). Empty when both are
// empty: every sender is accepted.
QList<NamedSensor> realtimeSensors(const QString& settingsAddress, const QList<NamedSensor>& listed);

// A Snort database sensor's name from its `sensor` row: "hostname:interface",
// the host alone without an interface, "sensor <sid>" without either.
QString snortSensorName(const QString& hostname, const QString& interface, qint64 sid);
