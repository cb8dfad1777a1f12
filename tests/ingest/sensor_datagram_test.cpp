#include "ingest/sensor_datagram.h"

#include <gtest/gtest.h>

namespace {

struct Expected {
    const char* datagram;
    const char* wtime;
    const char* date;
    int minute;
    const char* message;
    const char* sip;
    const char* sport;
    const char* dip;
    const char* dport;
};

} // namespace

TEST(SensorDatagram, FieldsAreCutAsTheSensorWritesThem)
{
    const Expected cases[] = {
        // The sensor's usual datagram.
        {"12/05-14:23:45.123456,a message,TCP,10.0.0.5:4711,192.168.1.2:80", "12/05-14:23:45", "12/05", 863,
         "a message", "10.0.0.5", "4711", "192.168.1.2", "80"},
        // No port: port 0.
        {"12/05-00:00:01.5,m,ICMP,10.0.0.5,192.168.1.2", "12/05-00:00:01", "12/05", 0, "m", "10.0.0.5", "0",
         "192.168.1.2", "0"},
        // Nothing is trimmed and the line end stays.
        {"12/05-23:59:59.1, m ,TCP, 10.0.0.5:1 ,192.168.1.2:80\r\n", "12/05-23:59:59", "12/05", 1439, " m ",
         " 10.0.0.5", "1 ", "192.168.1.2", "80\r\n"},
        // A comma in the message shifts the later fields.
        {"12/05-01:02:03.4,a, b,TCP,10.0.0.5:1,192.168.1.2:2", "12/05-01:02:03", "12/05", 62, "a", "TCP", "0",
         "10.0.0.5", "1"},
        // Time stamps without "-" or ".": no time, no minute.
        {"12/05 14:23:45.1,m,TCP,10.0.0.5:1,10.0.0.6:2", "", "", -1, "m", "10.0.0.5", "1", "10.0.0.6", "2"},
        {"12/05-14:23:45,m,TCP,10.0.0.5:1,10.0.0.6:2", "", "", -1, "m", "10.0.0.5", "1", "10.0.0.6", "2"},
        // Hour or minute outside a day, or not a number: a time, but no minute.
        {"12/05-24:00:00.0,m,TCP,10.0.0.5:1,10.0.0.6:2", "12/05-24:00:00", "12/05", -1, "m", "10.0.0.5", "1",
         "10.0.0.6", "2"},
        {"12/05-10:75:00.0,m", "12/05-10:75:00", "12/05", -1, "m", "", "0", "", "0"},
        {"12/05--1:30.0,m", "12/05--1:30", "12/05", -1, "m", "", "0", "", "0"},
        // Fewer than five fields, or nothing at all.
        {"12/05-14:23:45.1,m,TCP,10.0.0.5:1", "12/05-14:23:45", "12/05", 863, "m", "10.0.0.5", "1", "", "0"},
        {"", "", "", -1, "", "", "0", "", "0"},
        // IPv6: bracketed with a port, bracketed alone, bare; canonical text.
        {"12/05-14:23:45.1,m,TCP,[2001:DB8:0:0:0:0:0:1]:443,[fe80::1]", "12/05-14:23:45", "12/05", 863, "m",
         "2001:db8::1", "443", "fe80::1", "0"},
        {"12/05-14:23:45.1,m,ICMP,2001:0db8:0000:0000:0000:0000:0000:0005,::", "12/05-14:23:45", "12/05", 863, "m",
         "2001:db8::5", "0", "::", "0"},
        // Not an address in brackets: the plain rule.
        {"t,m,p,[junk]:5,a:b:c", "", "", -1, "m", "[junk]", "5", "a", "b:c"},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.datagram);
        const SensorAlert a = sensor_datagram::parse(QString::fromUtf8(c.datagram));
        EXPECT_EQ(a.wtime, QString::fromUtf8(c.wtime));
        EXPECT_EQ(a.alertDate, QString::fromUtf8(c.date));
        EXPECT_EQ(a.hasTimeStamp, !a.wtime.isEmpty() || !a.alertDate.isEmpty());
        EXPECT_EQ(a.minuteOfDay, c.minute);
        EXPECT_EQ(a.message, QString::fromUtf8(c.message));
        EXPECT_EQ(a.sip, QString::fromUtf8(c.sip));
        EXPECT_EQ(a.sport, QString::fromUtf8(c.sport));
        EXPECT_EQ(a.dip, QString::fromUtf8(c.dip));
        EXPECT_EQ(a.dport, QString::fromUtf8(c.dport));
    }
}

TEST(SensorDatagram, FormatJoinsTheFieldsTheParserCuts)
{
    const QByteArray d = sensor_datagram::format(QStringLiteral("12/05-14:23:45.123456"), QStringLiteral("攻撃"),
                                                 QStringLiteral("TCP"), QStringLiteral("10.0.0.5:4711"),
                                                 QStringLiteral("[2001:db8::1]:80"));
    EXPECT_EQ(d, QByteArray("12/05-14:23:45.123456,\xe6\x94\xbb\xe6\x92\x83,TCP,10.0.0.5:4711,[2001:db8::1]:80"));
    const SensorAlert a = sensor_datagram::parse(QString::fromUtf8(d));
    EXPECT_EQ(a.message, QStringLiteral("攻撃"));
    EXPECT_EQ(a.dip, QStringLiteral("2001:db8::1"));
    EXPECT_EQ(a.dport, QStringLiteral("80"));
}
