#pragma once

// The sensor's datagram: one alert as one line of comma-separated fields,
//   12/05-14:23:45.123456,message,TCP,10.0.0.5:4711,192.168.1.2:80
// (time stamp, event text, anything, source, destination, anything more).
// The text is split at every comma; nothing is trimmed and no line end is
// removed, so a message holding a comma shifts the later fields.
//
// Decoding is pure: parse() turns the datagram's text into a SensorAlert and
// never touches the store, the reader or the histogram. format() builds the
// datagram a sensor sends, for the sender tool and the tests.

#include <QByteArray>
#include <QString>
#include <QStringView>

struct SensorAlert {
    // The time stamp's cut: everything before the first "." (event time) and
    // before the first "-" (alert date). Both empty when field 0 lacks either.
    QString wtime;
    QString alertDate;
    bool hasTimeStamp = false;
    // hours * 60 + minutes, or -1 when there is no time stamp or the hour or
    // minute is not a whole number within a day (0-23, 0-59).
    int minuteOfDay = -1;

    QString message; // field 1, as sent
    QString sip;     // field 3 before its first ":" (IPv6: the address, canonical form)
    QString sport;   // after the ":", "0" without one
    QString dip;     // field 4, likewise
    QString dport;
    int fields = 0;  // how many comma-separated fields the datagram held
};

namespace sensor_datagram {

SensorAlert parse(QStringView text);

// Splits an address field into address and port. Dotted IPv4 and any other
// text: at the first ":" (port "0" without one). IPv6 as "[addr]:port",
// "[addr]" or a bare address: the address in its RFC 5952 form, and the port
// after "]:" ("0" without one).
void splitEndpoint(QStringView field, QString& address, QString& port);

// The datagram for one alert, UTF-8 encoded, fields joined with commas.
QByteArray format(const QString& timeStamp, const QString& message, const QString& protocol,
                  const QString& source, const QString& destination);

} // namespace sensor_datagram
